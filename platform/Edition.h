// The edition is fixed when the program is built: 0 for the floppy edition (install), 1 for the
// CD edition (cdinstall).
#pragma once

#ifndef INSTALLER_EDITION_CD
#error "INSTALLER_EDITION_CD must be defined to 0 or 1 by the build"
#endif

constexpr bool EditionCd = INSTALLER_EDITION_CD != 0;
