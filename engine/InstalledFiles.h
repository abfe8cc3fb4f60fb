// Which files of the destination directory the installation placed there. Files that were
// there before it began are never removed.
#pragma once

// Notes the files in the current directory; called once the destination has been entered.
void RecordPriorFiles();
// Removes the files of the current directory that the installation placed there.
void DiscardInstalledFiles();
