// Members as libzip alone writes them, for comparing the packer's with: each file deflated by
// libzip itself (from its file, or from the bytes an entry holds) at the level, the archive in
// memory after the unpacking program, with the names, attributes and times the packer gives.
// This is how the packer wrote its members before it deflated their files itself; with the
// checksum block between the program and the archive, filled in once the archive is whole, it
// is what its members are byte for byte.
#pragma once

#include "tools/packer/MemberArchive.h"

#include <string>
#include <vector>

std::string ReferenceArchive(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                             const std::string& comment, int level);

// The member of those entries numbered `number`: `stub`, its checksum block sealed over the
// archive libzip writes behind it.
std::string SealedReference(const std::string& stub, const std::vector<ArchiveEntry>& entries,
                            unsigned number, int level);

// The member numbered `number` of `folders`, its files collected by the packer's own rules.
std::string ReferenceMember(const std::string& stub, const std::vector<std::string>& folders,
                            unsigned number, int level);
