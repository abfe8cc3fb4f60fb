// packer: builds the members of a game from its folders, cuts them into volume sets and lays the
// sets out on the media with the installer, from a game manifest or the command line. Each step
// lives in a file named for it; this one keeps their order.
#include "tools/packer/Arguments.h"
#include "tools/packer/BuildSets.h"
#include "tools/packer/Diagnostics.h"
#include "tools/packer/ExtraFiles.h"
#include "tools/packer/MediaPlan.h"
#include "tools/packer/MediumReport.h"
#include "tools/packer/Preview.h"
#include "tools/packer/Settle.h"
#include "tools/packer/WriteMedia.h"

#include <iostream>
#include <malloc.h>
#include <string>

namespace {

// Nothing is written before everything that can be known is settled and every member is built.
bool Pack(const PackRequest& request, const GameManifest* manifest) {
    PackedMedia media;
    if (!SettleSets(request, manifest, &media) || !SettleInstaller(request, &media) ||
        !SettleExtraFiles(request, &media) || !SettleGameFiles(request, &media, true) ||
        !CheckRoomBeforePacking(request, &media) || !BuildSets(request, &media) ||
        !SettleGameFiles(request, &media, false) || !PlanMedia(request, &media) ||
        !WriteMedia(request, media))
        return false;
    SummariseMedia(request, media);
    if (request.Preview.empty())
        return true;
    std::vector<std::string> previewed;
    for (const std::string& medium :
         {request.Floppies.empty() ? request.OneFolder : request.Floppies, request.Cd})
        if (!medium.empty())
            previewed.push_back(medium);
    return PreviewMedia(request.Preview, previewed, std::cout) == 0;
}

} // namespace

int main(int argc, char** argv) {
    // Each processor's buffers go back to the system when a member is done: with the allocator's
    // own threshold, which rises to the largest block freed, they would stay in each thread's
    // heap, and each member's threads would take new ones.
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    SetProgramName(argc > 0 ? argv[0] : nullptr);
    // Reading a medium back goes with nothing else.
    if (argc > 1 && (std::string(argv[1]) == "--list" || std::string(argv[1]) == "--check")) {
        const bool list = std::string(argv[1]) == "--list";
        if (argc != 3) {
            Fail(std::string(argv[1]) + " takes one folder: " + ProgramName() + " " + argv[1] +
                 " DIR");
            return 2;
        }
        return list ? ListMedium(argv[2], std::cout) : CheckMedium(argv[2], std::cout);
    }
    if (argc > 1 && std::string(argv[1]) == "--preview" &&
        !(argc == 4 && LooksLikeManifest(argv[3]))) {
        if (argc != 4) {
            Fail("--preview takes a folder for the pictures and pages, and a medium: " +
                 ProgramName() + " --preview DIR MEDIUM");
            return 2;
        }
        return PreviewMedia(argv[2], {argv[3]}, std::cout);
    }
    PackRequest request;
    const int parsed = ParseArguments(argc, argv, &request);
    if (parsed != 0)
        return parsed < 0 ? 0 : parsed;
    GameManifest manifest;
    if (!request.Manifest.empty()) {
        std::vector<std::string> errors;
        if (!ReadManifest(request.Manifest, &manifest, &errors)) {
            for (const std::string& error : errors)
                Fail(error);
            return 1;
        }
        TakeFromManifest(manifest, &request);
    }
    if (const char* conflict = FindConflict(request)) {
        Fail(conflict);
        return 2;
    }
    return Pack(request, request.Manifest.empty() ? nullptr : &manifest) ? 0 : 1;
}
