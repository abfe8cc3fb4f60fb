// What the packer checks of the folders it is given before it reads them.
#pragma once

#include <string>
#include <vector>

// Why the folders the packer writes and those it packs cannot go together, or empty: an
// output folder inside (or the same as) a packed folder, whose next packing would take the set
// in; a packed folder where a disk folder disk<n> is written below one of `diskParents`.
// `input` receives the index of the packed folder it concerns.
std::string FoldersOverlap(const std::vector<std::string>& outputs,
                           const std::vector<std::string>& diskParents,
                           const std::vector<std::string>& inputs, size_t* input);

// Whether `inner` lies below the folder `outer`, or is it.
bool IsInside(const std::string& inner, const std::string& outer);

// The folder holds the DOS path `dosPath` (names joined by \), in any case, as a file.
bool FolderHolds(const std::string& folder, const std::string& dosPath);
