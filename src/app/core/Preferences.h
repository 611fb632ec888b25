#pragma once
// The program's settings: one map of typed values in memory, kept in the XML file
// "com.brindle.mapsmith.xml" in the user's preferences folder (${XDG_CONFIG_HOME}/mapsmith).
// Readers name a key and the default to use while the setting is not stored; setters change
// memory only, and the file is written by Save (at quit and by the Preferences window).
#include <cstdint>
#include <string>

#include "app/core/TransportManager.h"
#include "platform/runtime/FolderItem.h"

namespace Preferences {

// The application identifier the file is named after (the application object answers the
// same).
inline constexpr char kApplicationIdentifier[] = "com.brindle.mapsmith";
// The program's own folder inside the user's preferences folder.
inline constexpr char kFolderName[] = "mapsmith";

// Every key the program reads or writes.
namespace Keys {
inline constexpr char CheckVersion[] = "Check_Version";
inline constexpr char MaxConnections[] = "Max_Connections";
inline constexpr char Timeout[] = "Timeout";
inline constexpr char Delay[] = "Delay";
inline constexpr char DefaultPriority[] = "Default_Priority";
inline constexpr char DefaultPriorityListIndex[] = "Default_Priority_ListIndex";
inline constexpr char DefaultFrequency[] = "Default_Frequency";
inline constexpr char DefaultFrequencyListIndex[] = "Default_Frequency_ListIndex";
inline constexpr char DefaultDate[] = "Default_Date";
}  // namespace Keys

// The defaults the readers pass. The Preferences window shows "Enter Date" on its date button
// while no default date is stored; everywhere else no date is the empty text.
namespace Defaults {
inline constexpr bool CheckVersion = true;
inline constexpr int32_t MaxConnections = 8;
inline constexpr int32_t Timeout = 5;             // seconds
inline constexpr int32_t Delay = 125;             // milliseconds
inline constexpr double DefaultPriority = 0.0;    // 0: leave the priority unset
inline constexpr int32_t DefaultPriorityListIndex = 5;
inline constexpr char DefaultFrequency[] = "";
inline constexpr int32_t DefaultFrequencyListIndex = 0;
inline constexpr char DefaultDate[] = "";
inline constexpr char DefaultDateCaption[] = "Enter Date";
}  // namespace Defaults

// Reads the file into memory. A missing file leaves the settings as they are. A file that
// cannot be read, is not well-formed, or holds no map leaves the settings in memory (none for
// a foreign tree) and is kept aside as "<name>.bad" by the next Save, before the fresh file
// replaces it; pLastError is then -1 and LastErrorMessage says why. A map with an entry that
// cannot be taken as it stands (a number out of range, an element of no known kind...) is read
// all the same, and the file is kept aside likewise by the next Save.
void Load();
// Writes the settings in memory to the file, whole or not at all, creating the folder (mode
// 0700) first when it is missing. Without settings in memory nothing is written (pLastError
// -1); otherwise pLastError is 0 on success or the system's error code.
void Save();
// Makes an empty map when there are no settings in memory yet.
void TestSetup();
// "com.brindle.mapsmith.xml"
std::string FileName();
// The preferences file (unset when the user's preferences folder cannot be found).
rt::FolderItem File();

// The stored value when the key holds a value of the getter's kind, else the default; the
// default is never stored.
std::string StringValue(const std::string& key, const std::string& defaultValue);
int32_t IntegerValue(const std::string& key, int32_t defaultValue);
double DoubleValue(const std::string& key, double defaultValue);
bool BooleanValue(const std::string& key, bool defaultValue);

// Store a new value of the setter's kind under the key, replacing whatever it held; memory only.
void SetStringValue(const std::string& key, const std::string& value);
void SetIntegerValue(const std::string& key, int32_t value);
void SetDoubleValue(const std::string& key, double value);
void SetBooleanValue(const std::string& key, bool value);

// The crawler's settings with their defaults, read through safe bounds: a hand-edited or
// otherwise odd value cannot stop a scan, make it spin or make it wait for days. The stored
// value is left as it is.
inline constexpr int32_t kMaxTimeoutSeconds = 60;   // longer than any server worth waiting for
inline constexpr int32_t kMaxDelayMs = 60000;       // a minute between requests is already a crawl
inline constexpr int32_t kMinConnections = 2;       // the fewest the Preferences window offers
inline constexpr int32_t kMaxConnections = 20;      // the most it offers
int32_t Timeout();          // seconds, 1 to kMaxTimeoutSeconds
int32_t MaxConnections();   // kMinConnections to kMaxConnections
int32_t Delay();            // milliseconds, 0 ("as fast as the loop allows") to kMaxDelayMs
// The other settings with the defaults their readers use.
bool CheckVersion();
double DefaultPriority();
std::string DefaultFrequency();
std::string DefaultDate();

// The outcome of the last file access: -1 when Load found no usable file or Save had nothing
// to write, else the error code of the last Save (0 on success).
int32_t pLastError();
// Why the last Load or Save failed, in words (empty after a success).
std::string LastErrorMessage();
// The settings in memory, or nullptr before the first Load, getter or setter.
TransportableDictionary* MyDict();
// Back to the state at program start: no settings in memory, no error recorded.
void Reset();

}  // namespace Preferences
