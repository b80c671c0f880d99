; The Windows installer of param7316, built by windows.sh with makensis:
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder of the zip> -DFILES=<files.nsh> -DICON=<.ico>
;            -DLICENCE=<licence page .txt> -DOUTFILE=<setup.exe>
; STAGE holds the programs, Qt's DLLs, plugins and translations as the zip has them;
; FILES (written by windows.sh from STAGE) removes exactly those files again, so that
; uninstalling leaves nothing behind and never touches anything else in the folder.
; LICENCE is the project's licence and what THIRD-PARTY.txt says of Qt's and MinGW's.
;
; Per machine (Program Files, for administrators: the default; an administrator is
; asked for elevation at the start) or per user (the user's Programs folder), chosen on
; the install mode page or by /AllUsers or /CurrentUser; the CLI (its component, or
; /CLI) with a Start-menu entry that opens a console in its folder; a desktop shortcut
; (its component, or /Desktop). Silent with /S. Exit codes of a silent run that does
; nothing: 740 for /AllUsers without an administrator's rights, 32 while the tool runs.

Unicode true
; What it writes is only files: one that cannot be written ends the install rather
; than leaving it with a file skipped.
AllowSkipFiles off
Target amd64-unicode
ManifestDPIAware true

!define APP_NAME "7316 参数设置"
!define CLI_LINK "param7316-cli 命令行"
; Exit codes (Windows' own): ERROR_ELEVATION_REQUIRED, ERROR_SHARING_VIOLATION.
!define EXIT_NEEDS_ADMIN 740
!define EXIT_RUNNING 32
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\param7316"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "param7316"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include Sections.nsh
!include LogicLib.nsh

Name "${APP_NAME}"
OutFile "${OUTFILE}"
BrandingText "param7316 ${VERSION}"
SetCompressor /SOLID lzma
; MultiUser.nsh asks for the highest level the user has (MULTIUSER_EXECUTIONLEVEL
; Highest): an administrator is asked for elevation, so that "All users" can write to
; Program Files; no RequestExecutionLevel may follow it here.

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE checkNotRunning
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\param7316.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${APP_NAME} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright (c) 2026 The param7316 developers, MIT licence"

; A running program's file cannot be opened for writing: Windows keeps the image of a
; running .exe or loaded .dll mapped. Checked are both programs and the serial core,
; which both load. Asked to close them, or in a silent run, ended with EXIT_RUNNING
; before anything is written or removed.
!macro CHECK_NOT_RUNNING UN
Function ${UN}checkNotRunning
    retry:
    StrCpy $1 ""
    ${ForEach} $2 1 3 + 1
        ${Select} $2
        ${Case} 1
            StrCpy $3 "$INSTDIR\param7316.exe"
        ${Case} 2
            StrCpy $3 "$INSTDIR\param7316-cli.exe"
        ${Case} 3
            StrCpy $3 "$INSTDIR\libparam7316-serial.dll"
        ${EndSelect}
        ${If} ${FileExists} $3
            ClearErrors
            FileOpen $0 $3 a
            ${If} ${Errors}
                StrCpy $1 $3
            ${Else}
                FileClose $0
            ${EndIf}
        ${EndIf}
    ${Next}
    ${If} $1 != ""
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "${APP_NAME} 或 param7316-cli 正在运行（$1 正在使用中）。$\r$\n请先关闭它，然后点击“重试”。" \
            /SD IDCANCEL IDRETRY retry
        SetErrorLevel ${EXIT_RUNNING}
        Quit
    ${EndIf}
FunctionEnd
!macroend
!insertmacro CHECK_NOT_RUNNING ""
!insertmacro CHECK_NOT_RUNNING "un."

Section "${APP_NAME}" SecApp
    SectionIn RO
    Call checkNotRunning
    SetOutPath "$INSTDIR"
    File /r /x param7316-cli.exe "${STAGE}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\param7316.exe" "" "$INSTDIR\param7316.exe" 0
SectionEnd

; With a Start-menu entry: a console in the installed folder, the CLI's help shown.
Section /o "命令行工具 param7316-cli" SecCli
    SetOutPath "$INSTDIR"
    File "${STAGE}\param7316-cli.exe"
    CreateShortcut "$SMPROGRAMS\${CLI_LINK}.lnk" "$SYSDIR\cmd.exe" "/k param7316-cli.exe --help" \
        "$SYSDIR\cmd.exe" 0
SectionEnd

Section /o "桌面快捷方式" SecDesktop
    SetOutPath "$INSTDIR"
    CreateShortcut "$DESKTOP\${APP_NAME}.lnk" "$INSTDIR\param7316.exe" "" "$INSTDIR\param7316.exe" 0
SectionEnd

; The uninstaller is told which of the two installs it removes.
Section "-Register"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "param7316 developers"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\param7316.exe,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInit
    ${GetParameters} $0
    ; MultiUser.nsh would stop a silent run at a message box: /AllUsers without an
    ; administrator's rights ends here, silently with EXIT_NEEDS_ADMIN.
    ClearErrors
    ${GetOptions} $0 "/AllUsers" $1
    ${IfNot} ${Errors}
        UserInfo::GetAccountType
        Pop $1
        ${If} $1 != "Admin"
        ${AndIf} $1 != "Power"
            MessageBox MB_OK|MB_ICONSTOP "为所有用户安装需要管理员权限。请以管理员身份运行安装程序，或选择只为当前用户安装。" \
                /SD IDOK
            SetErrorLevel ${EXIT_NEEDS_ADMIN}
            Quit
        ${EndIf}
    ${EndIf}
    !insertmacro MULTIUSER_INIT
    ClearErrors
    ${GetOptions} $0 "/CLI" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecCli}
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/Desktop" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecDesktop}
    ${EndIf}
    ; A silent install has no page: its folder is known now.
    ${If} ${Silent}
        Call checkNotRunning
    ${EndIf}
FunctionEnd

; Files first: if one cannot be removed, the uninstaller, its registration and the
; shortcuts stay, so that it can be run again once the file is free.
Section "Uninstall"
    Call un.checkNotRunning
    ClearErrors
    !include "${FILES}"
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "有文件无法删除（可能正被其他程序使用）。请关闭 ${APP_NAME} 和 param7316-cli 后再次卸载。" \
            /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    Delete "$SMPROGRAMS\${APP_NAME}.lnk"
    Delete "$SMPROGRAMS\${CLI_LINK}.lnk"
    Delete "$DESKTOP\${APP_NAME}.lnk"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The per-user Programs folder, if the install made it and nothing else uses it.
    ${If} $MultiUser.InstallMode == CurrentUser
        RMDir "$LOCALAPPDATA\Programs"
    ${EndIf}
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
    Call un.checkNotRunning
FunctionEnd
