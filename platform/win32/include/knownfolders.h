/* Known-folder identifiers. */
#ifndef SIGMO_WIN32_KNOWNFOLDERS_H
#define SIGMO_WIN32_KNOWNFOLDERS_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* set_known_folder and clear_known_folder ignore any id that detail::known_folder does not
   recognize. */
extern const KNOWNFOLDERID FOLDERID_LocalAppData;
extern const KNOWNFOLDERID FOLDERID_Profile;

#ifdef __cplusplus
}
#endif

#endif
