/*
 * Merges a game manifest into the options of a run, where an option still empty or zero counts as
 * open and one already set wins; the media are settled before the markers and the stamp, which
 * depend on them.
 */
#include "tools/packer/PackRequest.h"

void TakeFromManifest(const GameManifest& m, PackRequest* options) {
    options->From = &m;
    const auto take = [](std::string* field, const std::optional<std::string>& given) {
        if (field->empty() && given)
            *field = *given;
    };
    take(&options->Name, m.Set);
    take(&options->Size, m.Size);
    take(&options->FirstSize, m.FirstSize);
    take(&options->Stub, m.Stub);
    take(&options->Programs, m.Programs);
    take(&options->Catalogues, m.Catalogues);
    take(&options->Preview, m.Preview);
    // Asked before Output is filled, since any medium taken below would make MediaNamed() true.
    // DiskFolders is false here, so assigning it overrides nothing.
    if (!options->MediaNamed()) {
        take(&options->Output, m.Output);
        take(&options->Floppies, m.Floppies);
        take(&options->OneFolder, m.OneFolder);
        take(&options->Cd, m.Cd);
        take(&options->Image, m.Image);
        take(&options->Iso, m.Iso);
        options->DiskFolders = m.DiskFolders.value_or(false);
    }
    take(&options->Label, m.Label);
    if (!options->ExtrasGiven) {
        options->FloppyExtras = m.FloppyExtras;
        options->CdExtras = m.CdExtras;
    }
    if (options->Markers.empty() && !options->Cd.empty())
        options->Markers = m.Markers;
    // Layout() now counts the manifest's media too; a run of bare volumes alone takes no stamp
    // from it.
    if (!options->StampGiven && !options->StampHexGiven && m.Stamp && options->Layout()) {
        options->StampText = *m.Stamp;
        options->StampGiven = true;
    }
    options->Dos = options->Dos || m.Dos.value_or(false);
    if (options->Level == 0 && m.Level)
        options->Level = *m.Level;
    if (options->MaxDisks == 0 && m.MaxDisks)
        options->MaxDisks = *m.MaxDisks;
}
