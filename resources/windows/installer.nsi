; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows setup program of Telvoro, built by scripts/windows.sh
; --installer with makensis (NSIS 3):
;
;   makensis -DVERSION=<x.y.z.w> -DICON=<telvoro.ico> -DOUTFILE=<setup.exe>
;            -DFILES=<files.nsh> -DUNFILES=<unfiles.nsh> installer.nsi
;
; FILES holds the File lines of the runnable folder and UNFILES the matching
; Delete and RMDir lines, both written by scripts/windows.sh: the uninstaller
; removes exactly what was installed.
;
; For all users it installs into %ProgramFiles%\Telvoro (the setup program
; asks for elevation), or, chosen or without admin rights, only for the
; current user into %LOCALAPPDATA%\Programs\Telvoro. Command line: /S
; (silent), /D=<folder> (last, unquoted), /AllUsers or /CurrentUser,
; /Desktop (a desktop shortcut when silent). An earlier installation is
; upgraded in place, in its folder and mode.

!ifndef VERSION | ICON | OUTFILE | FILES | UNFILES
  !error "VERSION, ICON, OUTFILE, FILES and UNFILES must be defined (-D)"
!endif

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS Win7 Win8 Win8.1 Win10
; Admins are asked for elevation at start; other users install for
; themselves.
RequestExecutionLevel highest
SetCompressor /SOLID lzma

!define PRODUCT "Telvoro"
!define PUBLISHER "Telvoro developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Telvoro"
!define UNINSTALLER "uninstall.exe"
; Where Настройки → "Запускать при входе в систему" keeps its value (named Telvoro).
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include nsDialogs.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

Var AllUsers        ; 1: for all users (HKLM, %ProgramFiles%), 0: only for me
Var CanAllUsers     ; 1 when the installer runs with admin rights
Var FolderGiven     ; 1 when /D= named the folder
Var Upgrade         ; 1 when an earlier installation was found
Var ModeAll
Var ModeMe
Var StartAtLogin    ; the Run key's value, kept across an upgrade
Var DataFolder    ; the user's data, named on the uninstaller's last page

!insertmacro MUI_PAGE_WELCOME
Page custom ModePage ModePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_PRE DirectoryPre
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(UnFinishText)"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "Russian"

LangString ModeTitle ${LANG_RUSSIAN} "Для кого установить"
LangString ModeSubtitle ${LANG_RUSSIAN} "Выберите, кто сможет запускать ${PRODUCT} на этом компьютере."
LangString ModeAllText ${LANG_RUSSIAN} "Для всех пользователей (в папку Program Files, нужны права администратора)"
LangString ModeMeText ${LANG_RUSSIAN} "Только для меня (в мою папку программ, права администратора не нужны)"
LangString ModeNoAdmin ${LANG_RUSSIAN} "Для установки для всех пользователей запустите программу установки от имени администратора."
LangString ModeUpgrade ${LANG_RUSSIAN} "${PRODUCT} уже установлена в папку $INSTDIR: новая версия будет установлена поверх неё, ваши данные сохранятся."
LangString NeedAdmin ${LANG_RUSSIAN} "${PRODUCT} установлена для всех пользователей: для её обновления или удаления запустите программу от имени администратора."
LangString Need64 ${LANG_RUSSIAN} "${PRODUCT} работает только в 64-разрядной Windows."
LangString DesktopSection ${LANG_RUSSIAN} "Ярлык на рабочем столе"
LangString ProgramSection ${LANG_RUSSIAN} "${PRODUCT}"
LangString UnFinishText ${LANG_RUSSIAN} "Программа ${PRODUCT} удалена с компьютера.$\r$\n$\r$\nВаши данные не удалены: профиль (profile.tvo), адресные книги (abooks.tvo) и журнал остались в папке$\r$\n$DataFolder$\r$\nЕсли они больше не нужны, удалите эту папку сами.$\r$\n$\r$\nНажмите кнопку $\"Готово$\" для выхода из программы удаления."

; Sets the shell folders, registry root and default folder for $AllUsers.
Function ApplyMode
  ${If} $AllUsers == 1
    SetShellVarContext all
    ${IfNot} $FolderGiven == 1
    ${AndIfNot} $Upgrade == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${IfNot} $FolderGiven == 1
    ${AndIfNot} $Upgrade == 1
      GetKnownFolderPath $INSTDIR {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB} ; FOLDERID_UserProgramFiles
      ${If} $INSTDIR == ""
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs"
      ${EndIf}
      StrCpy $INSTDIR "$INSTDIR\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "$(Need64)" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ; /D= sets $INSTDIR before .onInit.
  StrCpy $FolderGiven 0
  ${If} $INSTDIR != ""
    StrCpy $FolderGiven 1
  ${EndIf}
  StrCpy $CanAllUsers 0
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $CanAllUsers 1
  ${EndIf}

  ; The mode asked for on the command line, if any.
  StrCpy $0 ""
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/CurrentUser" $2
  ${IfNot} ${Errors}
    StrCpy $0 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/AllUsers" $2
  ${IfNot} ${Errors}
    StrCpy $0 1
  ${EndIf}

  ; An earlier installation in that mode (or, none asked for, in either):
  ; the upgrade keeps its mode and folder.
  StrCpy $Upgrade 0
  StrCpy $3 ""
  ${If} $0 != 0
    ReadRegStr $3 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $3 != ""
      StrCpy $AllUsers 1
      StrCpy $Upgrade 1
    ${EndIf}
  ${EndIf}
  ${If} $Upgrade == 0
  ${AndIf} $0 != 1
    ReadRegStr $3 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $3 != ""
      StrCpy $AllUsers 0
      StrCpy $Upgrade 1
    ${EndIf}
  ${EndIf}
  ${If} $Upgrade == 0
    ${If} $0 == ""
      StrCpy $AllUsers $CanAllUsers
    ${Else}
      StrCpy $AllUsers $0
    ${EndIf}
  ${EndIf}
  ${If} $Upgrade == 1
  ${AndIf} $FolderGiven != 1
    StrCpy $INSTDIR $3
  ${EndIf}

  ClearErrors
  ${GetOptions} $1 "/Desktop" $2
  ${IfNot} ${Errors}
    SectionSetFlags 1 ${SF_SELECTED}
  ${EndIf}
  ${If} $AllUsers == 1
  ${AndIf} $CanAllUsers != 1
    ${If} $Upgrade == 1
      ; Installed for all users: only an administrator can upgrade it.
      MessageBox MB_ICONSTOP "$(NeedAdmin)" /SD IDOK
      SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
      Quit
    ${EndIf}
    ${If} ${Silent}
      ; Asked for all users without the rights: say so, change nothing.
      SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
      Quit
    ${EndIf}
    StrCpy $AllUsers 0
  ${EndIf}
  Call ApplyMode
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "$(ModeTitle)" "$(ModeSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 12u "$(ModeAllText)"
  Pop $ModeAll
  ${NSD_CreateRadioButton} 0 30u 100% 12u "$(ModeMeText)"
  Pop $ModeMe
  ${If} $AllUsers == 1
    ${NSD_Check} $ModeAll
  ${Else}
    ${NSD_Check} $ModeMe
  ${EndIf}
  ${If} $CanAllUsers != 1
    EnableWindow $ModeAll 0
    ${NSD_CreateLabel} 0 55u 100% 24u "$(ModeNoAdmin)"
    Pop $0
  ${EndIf}
  ${If} $Upgrade == 1
    ; The mode of the installation being upgraded stays.
    EnableWindow $ModeAll 0
    EnableWindow $ModeMe 0
    ${NSD_CreateLabel} 0 85u 100% 36u "$(ModeUpgrade)"
    Pop $0
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeAll $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call ApplyMode
FunctionEnd

Function DirectoryPre
  ; An upgrade goes into the installed folder.
  ${If} $Upgrade == 1
    Abort
  ${EndIf}
FunctionEnd

!macro WriteUninstallEntry ROOT
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\telvoro.exe,0"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "EstimatedSize" $1
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoRepair" 1
!macroend

Section "$(ProgramSection)" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; An earlier version's uninstaller removes what that version installed
  ; (in place: _?= keeps it from copying itself away, so ExecWait waits),
  ; and leaves the user's data as always.
  ${If} $Upgrade == 1
  ${AndIf} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ; The old uninstaller removes the start at login; an upgrade keeps it.
    ReadRegStr $StartAtLogin HKCU "${RUN_KEY}" "Telvoro"
    DetailPrint "Удаление прежней версии из $INSTDIR"
    ExecWait '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR' $0
    ${If} $0 != 0
      DetailPrint "Программа удаления прежней версии завершилась с кодом $0"
    ${EndIf}
    ${If} $StartAtLogin != ""
      WriteRegStr HKCU "${RUN_KEY}" "Telvoro" $StartAtLogin
    ${EndIf}
  ${EndIf}
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\telvoro.exe" "" "$INSTDIR\telvoro.exe" 0

  ; The size in KiB, as "Apps" shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  ${If} $AllUsers == 1
    !insertmacro WriteUninstallEntry HKLM
  ${Else}
    !insertmacro WriteUninstallEntry HKCU
  ${EndIf}
SectionEnd

Section /o "$(DesktopSection)" SecDesktop
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\telvoro.exe" "" "$INSTDIR\telvoro.exe" 0
SectionEnd

; Uninstaller

Function un.onInit
  SetRegView 64
  ; The mode this copy was installed in: the root whose entry names its folder.
  StrCpy $AllUsers 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 1
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
      MessageBox MB_ICONSTOP "$(NeedAdmin)" /SD IDOK
      SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !include "${UNFILES}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: whatever the user put there stays.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  ; The start at login would point at nothing.
  DeleteRegValue HKCU "${RUN_KEY}" "Telvoro"
  ${If} $AllUsers == 1
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Else}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}

  ; The data files are the user's: named on the last page, never removed.
  SetShellVarContext current
  StrCpy $DataFolder "$APPDATA\telvoro"
  DetailPrint "Данные пользователя сохранены: $DataFolder"
SectionEnd
