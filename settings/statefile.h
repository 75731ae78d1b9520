#pragma once
// What Kelumo remembers between runs beyond its settings: the folders the save dialogs last used,
// the camera and microphone chosen, the format chosen for each camera, and whatever later
// features add. It lives in one file of its own, $XDG_STATE_HOME/kelumo/state.ini
// (~/.local/state/kelumo/state.ini), never in the settings file, which belongs to the settings
// and frame-rate dialogs alone.
//
// The file is the program's own: it is read whole, changed in memory and written whole through
// replaceFile (settings/atomicfile.h), so it is never half written. Its form:
//   # comment lines and blank lines
//   [Section]
//   key=value
// Keys and values are stored escaped, so any text survives: a backslash, a line break or any
// other control character becomes "\\", "\n" or "\xHH"; in a key, "=" (and "[" or "#" at its
// start) are escaped the same way. Lines end with LF.
//
// Nothing about this file is worth a message box: a file that is missing, unreadable, not a
// regular file (a pipe is never waited on), too large or not in this form gives the defaults
// and one log line; a write that fails is logged and changes nothing else.
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace kelumo {

class StateFile {
public:
    // The folder and the file. $XDG_STATE_HOME when it is set to an absolute path, else
    // ~/.local/state.
    static QString folder(); // .../kelumo
    static QString path();   // .../kelumo/state.ini

    // An empty state: every entry at its default.
    StateFile() = default;
    // Reads the file; see above for what a broken one gives.
    static StateFile load();

    // The stored text, or an empty text when there is none.
    QString value(const QString& section, const QString& key) const;
    // An empty value removes the key (and a section left empty goes with it).
    void setValue(const QString& section, const QString& key, const QString& value);
    // The keys of a section, in order.
    QStringList keys(const QString& section) const;
    bool isEmpty() const { return m_sections.empty(); }
    bool operator==(const StateFile& other) const = default;

    // The file's bytes for this state, and the state those bytes hold (false when they are not
    // in the file's form).
    QByteArray serialize() const;
    static bool parse(const QByteArray& bytes, StateFile* state);

    // Writes the whole state: the folder is made with mode 0700 when missing (an existing one is
    // left as it is), a new file gets mode 0600. False, with one log line, when it cannot be written.
    bool save() const;

private:
    std::map<QString, std::map<QString, QString>> m_sections;
};

// Loads the state, lets change() edit it, and writes it when it changed. False when the write
// failed (already logged); true also when nothing changed.
bool updateState(const std::function<void(StateFile&)>& change);

// What the program keeps in the state file.
namespace remembered {

inline constexpr char kFoldersSection[] = "Folders";
inline constexpr char kPhotoFolder[] = "photo";
inline constexpr char kVideoFolder[] = "video";
// The folder a save dialog last used, or an empty text when none is kept or it is no folder
// any more.
QString lastFolder(const char* key);
void rememberFolder(const char* key, const QString& folder);

// The camera and microphone chosen in the menus. A device is kept by its name and the node
// behind it, so that the same camera is found again after a replug on another port.
inline constexpr char kDevicesSection[] = "Devices";
inline constexpr char kCameraName[] = "camera_name";
inline constexpr char kCameraNode[] = "camera_node";
inline constexpr char kMicrophoneName[] = "microphone_name";
inline constexpr char kMicrophoneNode[] = "microphone_node";
inline constexpr char kRecordSound[] = "record_sound"; // 0: "不录制声音"

struct Device {
    QString name; // empty: none chosen, the usual default applies
    QString node;
};
Device chosenCamera();
Device chosenMicrophone();
bool recordSound(); // true unless "不录制声音" was chosen
void rememberCamera(const Device& camera);
void rememberMicrophone(const Device& microphone, bool recordSound);

// The format the user chose for each camera (key: the camera's name), as formatText() of the
// engine writes it.
inline constexpr char kFormatsSection[] = "Formats";
QString rememberedFormat(const QString& cameraName);
void rememberFormat(const QString& cameraName, const QString& format);

// The picture controls the user set for a camera (kept by its name and node), as control name
// and value: only those that differ from the camera's defaults. Keeping none forgets the camera.
// Section "Controls <name> <node>".
using ControlValues = std::vector<std::pair<QString, int>>;
ControlValues rememberedControls(const Device& camera);
void rememberControls(const Device& camera, const ControlValues& values);

} // namespace remembered

} // namespace kelumo
