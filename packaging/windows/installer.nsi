; The Windows installer: for the current user only, without administrator rights.
; It installs the files of one staged folder, adds a Start-menu entry and an
; uninstaller, and the uninstaller removes exactly the files it installed: the
; program's folder may also hold the person's logs, packages, prepared loads and
; settings files, which stay.
;
; makensis -DFILES=<list.nsh> -DUNFILES=<unlist.nsh> -DICON=<file.ico> -DVERSION=x.y.z -DOUTFILE=<setup.exe> installer.nsi
; (scripts/windows_package.sh writes the two lists from the staged folder)

; A 64-bit installer for a 64-bit program (and Wine without its 32-bit part runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Orvo4 Recovery Tool"
!define PUBLISHER "Kelvra"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvo4RecoveryTool"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEPAGE_TEXT "$(welcomeText)"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Orvo4_Recovery_Tool.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Korean"

LangString welcomeText ${LANG_ENGLISH} "This installs ${PRODUCT} ${VERSION} for your account only; no administrator rights are needed.$\r$\n$\r$\nThis build carries stand-ins for the device maker's flash engine and secure-link libraries (flash.dll, SLA_Challenge.dll): they drive a virtual device for demonstration and testing and cannot update a real device. See README.txt in the installed folder."
LangString welcomeText ${LANG_KOREAN} "${PRODUCT} ${VERSION}을(를) 현재 사용자 계정에만 설치합니다. 관리자 권한은 필요하지 않습니다.$\r$\n$\r$\n이 빌드에는 장치 제조사의 플래시 엔진과 보안 연결 라이브러리 대신 대체 라이브러리(flash.dll, SLA_Challenge.dll)가 들어 있습니다. 이 라이브러리는 시연과 시험용 가상 장치만 다루며 실제 장치는 업데이트할 수 없습니다. 설치된 폴더의 README.txt를 참고하십시오."

Function .onInit
    SetShellVarContext current
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

Section "Install"
    SetOutPath "$INSTDIR"
    ; One File line per staged file, generated from the staged folder.
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\Orvo4_Recovery_Tool.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Orvo4_Recovery_Tool.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; Exactly the installed files, then their folders only when they are empty:
    ; whatever the person or the program put beside them stays.
    !include "${UNFILES}"
    Delete "$INSTDIR\Uninstall.exe"
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
