// Where an installed copy keeps its run-time data. The folders are found from
// the libraries' own folder, never from the build, so an installed tree that
// is moved as a whole keeps working. An installed copy is recognised by its
// data folder; the libraries of a build tree have none and keep their data
// beside them.
#pragma once
#include <string>

namespace kvappcore {

// The folder of the stand-in libraries, with links resolved, ending in '/'.
std::string library_folder();
// The read-only data (the strings file) of the copy installed in `libdir`,
// ending in '/'; empty when libdir holds no installed copy.
std::string installed_data_folder(const std::string& libdir);
// The state its programs write (the COM registration records), ending in '/';
// it need not exist yet. Empty when libdir holds no installed copy.
std::string installed_state_folder(const std::string& libdir);

}  // namespace kvappcore
