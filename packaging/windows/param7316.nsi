; The Windows installer of param7316, built by windows.sh with makensis:
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder of the zip> -DFILES=<files.nsh> -DICON=<.ico> -DOUTFILE=<setup.exe>
; STAGE holds the programs, Qt's DLLs, plugins and translations as the zip has them;
; FILES (written by windows.sh from STAGE) removes exactly those files again, so that
; uninstalling leaves nothing behind and never touches anything else in the folder.
;
; Per machine (Program Files, for administrators: the default) or per user (the user's
; Programs folder), chosen on the first page or by /AllUsers or /CurrentUser; the CLI
; on request (its component, or /CLI on the command line). Silent with /S.

Unicode true
Target amd64-unicode
ManifestDPIAware true

!define APP_NAME "7316 参数设置"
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

Name "${APP_NAME}"
OutFile "${OUTFILE}"
BrandingText "param7316 ${VERSION}"
SetCompressor /SOLID lzma
RequestExecutionLevel user ; raised by MultiUser.nsh where the user is an administrator

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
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

Section "${APP_NAME}" SecApp
    SectionIn RO
    SetOutPath "$INSTDIR"
    File /r /x param7316-cli.exe "${STAGE}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\param7316.exe" "" "$INSTDIR\param7316.exe" 0
SectionEnd

Section /o "命令行工具 param7316-cli" SecCli
    SetOutPath "$INSTDIR"
    File "${STAGE}\param7316-cli.exe"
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
    !insertmacro MULTIUSER_INIT
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/CLI" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecCli}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${APP_NAME}.lnk"
    !include "${FILES}"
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
FunctionEnd
