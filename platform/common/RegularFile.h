// Host files that DOS calls open: regular files only, opened without blocking. A FIFO, a
// socket or a device under a file's name would otherwise hold the open (a FIFO without a writer)
// or every read and write after it for ever. Used by the DOS file system and by the host's
// command interpreter for its redirections and the programs it copies.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// open(2) for a file that must be a regular one. The open never blocks, and the descriptor is
// handed back blocking as usual. A path that is anything but a regular file answers -1 with
// errno EACCES (EISDIR for a folder), as a file that cannot be read. With O_CREAT (and without
// O_EXCL) a special file in the way is removed first and a regular file made in its place, as
// creating a file replaces the old one; a folder stays. Safe between fork and exec. `opened`,
// where given, receives what fstat answered of the file opened.
// `seen`: what the caller's own look at the path, just before, found there; the open then does
// not look again before it opens.
enum class PathSeen : unsigned char { Unknown, RegularFile, Nothing };
int OpenRegularFile(const char* path, int flags, mode_t mode, struct stat* opened = nullptr,
                    PathSeen seen = PathSeen::Unknown);
