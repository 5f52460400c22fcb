; The Windows installer: a per-user install under %LOCALAPPDATA%\Programs\Tunekite that needs no
; administrator, a Start menu shortcut, an entry in Settings > Apps, and an uninstaller that
; removes exactly what was installed. Made by scripts/make-installer.sh, which defines VERSION,
; DIST (the portable folder), OUTFILE, and writes the file lists this script includes.
; 64-bit, as the program is (and as Wine here runs only 64-bit programs).
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define NAME "Tunekite"
!define PUBLISHER "Tunekite"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tunekite"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
; An earlier install, wherever it went, is where this one goes.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 Tunekite developers. MIT licence."

!include "MUI2.nsh"
!define MUI_ICON "${DIST}/icon.ico"
!define MUI_UNICON "${DIST}/icon.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tunekite.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running program holds its .exe open, so it cannot be replaced or removed: ask until it is
; closed, or give up (a silent run gives up at once, with exit code 2).
!macro WaitUntilClosed un
Function ${un}WaitUntilClosed
  IfFileExists "$INSTDIR\tunekite.exe" 0 done
  retry:
    ClearErrors
    FileOpen $0 "$INSTDIR\tunekite.exe" a
    IfErrors running
    FileClose $0
    Goto done
  running:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${NAME} is running. Close it, then choose Retry." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
  done:
FunctionEnd
!macroend
!insertmacro WaitUntilClosed ""
!insertmacro WaitUntilClosed "un."

Section "Install"
  SetShellVarContext current
  Call WaitUntilClosed
  ; An earlier version goes first, through its own uninstaller, so files it had and this one
  ; has not do not stay behind; what the user keeps there (songs, workbooks, data) stays.
  IfFileExists "$INSTDIR\uninstall.exe" 0 fresh
    CopyFiles /SILENT "$INSTDIR\uninstall.exe" "$PLUGINSDIR\old-uninstall.exe"
    ExecWait '"$PLUGINSDIR\old-uninstall.exe" /S _?=$INSTDIR'
  fresh:
  !include "${FILES_TO_INSTALL}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\tunekite.exe" "" "$INSTDIR\tunekite.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tunekite.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.WaitUntilClosed
  ; Only what the installer wrote: the program's folder is also the default save folder and
  ; may hold songs, workbooks and the data that could not go to %APPDATA%.
  !include "${FILES_TO_REMOVE}"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Without /r: the folder goes only when nothing else is left in it.
  RMDir "$INSTDIR"
SectionEnd
