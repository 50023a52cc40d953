// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file written whole or not at all. The bytes go to a new file beside the
// target (in its folder, so that no rename crosses file systems), reach the
// disk, and the new file then takes the target's name in one rename: a
// reader sees the old file or the new one, never a part. Should any step
// fail (a full disk, a folder without write rights, a read-only file
// system), the new file is removed, the file that had the name stays as it
// was, and EWholeFileError says in French what went wrong. A new file gets
// the permissions the process makes files with; one written over keeps its
// own. Where the target is a link, the file it points to is replaced.
//
//   SaveWholeFile("/home/u/mesures.csv", bytes);   // raises EWholeFileError

#include <string>
#include <string_view>

#include "platform/classes/SysUtils.h"

class EWholeFileError : public Exception {
public:
  // Error: the errno of the step that failed.
  EWholeFileError(const std::string& Path, int Error);
  int Error() const noexcept { return FError; }

private:
  int FError;
};

void SaveWholeFile(const std::string& Path, std::string_view Bytes);
