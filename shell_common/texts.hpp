#pragma once
// Every text the programs show, in UTF-8; each shell converts at its edge
// (QString::fromUtf8, or UTF-16 for Windows' wide calls). The texts of the
// window's controls are in its layout table (form_layout.hpp).

namespace lumetra::texts {

inline constexpr const char* kWindowCaption = "Quorvex Lumetra";
inline constexpr const char* kErrorBoxTitle = "Application Error";
/// The same text whatever kept the port: in use, address missing, no access.
inline constexpr const char* kBindErrorText = "Could not bind socket. Address and port are already in use.";
/// Windows only: the window class or the window could not be made.
inline constexpr const char* kWindowErrorText = "Could not create the program's window.";
/// Shown when the fresh copy after a failed download cannot be launched.
inline constexpr const char* kRestartFailedText = "Немогу перезапустить клиент !";
/// Start-up's log file step when write access is missing.
inline constexpr const char* kFileAccessDenied = "File access denied";

/// Between the time stamp and the message of an error log entry.
inline constexpr const char* kErrorLogMarker = "Код ошибки-";

/// Label4, the server status.
inline constexpr const char* kServerOn = "Включен";
inline constexpr const char* kServerOff = "Выключен";
/// N1, the one item of the tray icon's menu (kPopupMenu1Items).
inline constexpr const char* kCloseMenuItem = "закрыть";

}  // namespace lumetra::texts
