; The MRX5 tool set's Windows installer. packaging/windows/build-installer
; runs makensis with the programs that were built:
;   /DVERSION=2.0.0 /DOUTFILE=... /DMRXCLI=path [/DMRXTOOL=path] [/DDRVSETUP=path]
; It installs them into Program Files\MRX5, with a Start-menu folder, an
; uninstaller and its entry in Apps & features. The programs keep their
; reports and loadfiles in the folder they start in: the shortcuts start in
; Public Documents\MRX5, which the installer makes and the uninstaller leaves.

Unicode true
!include x64.nsh

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef MRXCLI
  !error "MRXCLI (the path of mrxcli.exe) is not defined"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MRX5"

Name "MRX5 tool set ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\MRX5"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "MRX5 tool set"
  SetOutPath "$INSTDIR"
  File "/oname=mrxcli.exe" "${MRXCLI}"
!ifdef MRXTOOL
  File "/oname=mrxtool.exe" "${MRXTOOL}"
!endif
!ifdef DRVSETUP
  File "/oname=drvsetup.exe" "${DRVSETUP}"
!endif
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The folder the programs start in, with their report and loadfile folders.
  CreateDirectory "$DOCUMENTS\MRX5\report"
  CreateDirectory "$DOCUMENTS\MRX5\loadfile"

  CreateDirectory "$SMPROGRAMS\MRX5"
  SetOutPath "$DOCUMENTS\MRX5"
!ifdef MRXTOOL
  CreateShortCut "$SMPROGRAMS\MRX5\MRX5 Tool.lnk" "$INSTDIR\mrxtool.exe"
!endif
  CreateShortCut "$SMPROGRAMS\MRX5\MRX5 Command Line.lnk" "$SYSDIR\cmd.exe" \
    '/k "set PATH=$INSTDIR;%PATH%&& mrxcli --help"'
!ifdef DRVSETUP
  CreateShortCut "$SMPROGRAMS\MRX5\Install USB Driver.lnk" "$INSTDIR\drvsetup.exe"
!endif
  CreateShortCut "$SMPROGRAMS\MRX5\Uninstall MRX5.lnk" "$INSTDIR\Uninstall.exe"
  SetOutPath "$INSTDIR"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "MRX5 tool set"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "MRX5 tool set developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\mrxcli.exe"
  Delete "$INSTDIR\mrxtool.exe"
  Delete "$INSTDIR\drvsetup.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\MRX5\MRX5 Tool.lnk"
  Delete "$SMPROGRAMS\MRX5\MRX5 Command Line.lnk"
  Delete "$SMPROGRAMS\MRX5\Install USB Driver.lnk"
  Delete "$SMPROGRAMS\MRX5\Uninstall MRX5.lnk"
  RMDir "$SMPROGRAMS\MRX5"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
