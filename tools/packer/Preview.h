// packer --preview: every screen a player can meet, for each language and edition of the media,
// drawn by the installer's own code on the simulated machine (the programs preview-install and
// preview-cdinstall beside the packer) as PNG pictures in the console font, and one HTML page per
// language that shows them in the order a player meets them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Previews each laid-out medium (a folder --list reads) into `folder`: <lang>.html and the
// pictures <lang>/<edition>-<screen>.png, and index.html naming the pages. Answers the exit
// code: 0, or 1 after saying what went wrong.
int PreviewMedia(const std::string& folder, const std::vector<std::string>& media,
                 std::ostream& out);
