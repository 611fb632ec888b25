#pragma once
// Preference domains of the toolbox: values kept per application identifier in memory and
// written to, or read again from, "<identifier>.plist" (an XML property list) in the user's
// configuration folder when the domain is synchronised. The toolbar keeps its saved
// arrangement here, in the current application's domain.
#include <string>

#include "platform/cflite/CoreFoundation.h"

namespace hitoolbox {

// Names the current application's domain in the calls below.
CFStringRef CurrentApplicationDomain();
// The identifier that the current application's domain stands for: the main bundle's
// identifier, else the one set here, else the Qt application's name.
std::string CurrentApplicationIdentifier();
void SetCurrentApplicationIdentifier(const std::string& identifier);

// A copy the caller releases; NULL when the key has no value. Values come from the domain's
// file the first time the domain is used.
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
// A NULL value removes the key. The change reaches the file at the next synchronisation.
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID);
// Writes the domain's changes to its file (whole or not at all) and reads the file again;
// false when the identifier cannot name a file or the file cannot be written.
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);

// Forgets every domain held in memory, as a new process would start (for tests).
void ResetPreferenceDomains();

}  // namespace hitoolbox
