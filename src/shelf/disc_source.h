#pragma once
// A disc named by a host path (cdindex-add's operands, --rescan's PATH),
// loaded as the batch check loads a drive's disc: the path stands for what
// a drive mapping would (drives/drive_mapping.h: a directory, a block
// device where it is mounted, a disc image), its tree opened and its root
// listed. No drive letter or drive table is involved.

#include <functional>
#include <memory>
#include <string>

#include "app/changer_check.h"
#include "app/disc_switch.h"
#include "drives/drive_mapping.h"
#include "errors/message_error.h"

// The drive its walk's lines name (never shown: the lines are the
// program's own).
inline constexpr char kPathDriveLetter = 'A';

struct PathDisc {
  LoadedDisc disc;
  drives::DriveTarget target;
  DiscOrigin origin() const;
};

// A path that cannot be read as a disc; its text is UTF-8 (the path as the
// host names it), not code page 437 as the tables' messages are.
class PathError : public MessageError {
 public:
  using MessageError::MessageError;
};

// Raises PathError with the reason in plain words ("/srv/a.iso: not an
// ISO 9660 or UDF disc image", "/media/cdrom is empty"), also for a
// directory that holds the catalogue itself (the working directory).
// wrap, when given, is handed the opened tree and gives the one to read
// (cdindex-add counts what the walk lists through it).
using TreeWrapper =
    std::function<std::unique_ptr<drives::DriveTree>(std::unique_ptr<drives::DriveTree>)>;
PathDisc openPathDisc(const std::string& path, const TreeWrapper& wrap = {});

// A path's text for a terminal: UTF-8 kept, control bytes as glyphs.
std::string shownPath(const std::string& path);
