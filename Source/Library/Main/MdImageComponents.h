// The program's image components, installed into the library's start and end.
#pragma once

namespace MdLib {

// Fills the image entries of LibraryComponents: the image module starts and
// ends with the library.
void InstallImageComponents();

}  // namespace MdLib
