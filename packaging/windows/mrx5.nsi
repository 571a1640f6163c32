; The MRX5 tool set's Windows installer. packaging/windows/build-installer
; runs makensis with the programs that were built:
;   /DVERSION=2.0.0 /DOUTFILE=... /DMRXCLI=path [/DMRXTOOL=path]
;   [/DDRVSETUP=path /DDRIVER_NSH=path]
; It installs them into Program Files\MRX5, with a Start-menu folder, an
; uninstaller and its entry in Apps & features. The programs keep their
; reports and loadfiles in the folder they start in: the shortcuts start in
; Public Documents\MRX5, which the installer makes and the uninstaller leaves.
; drvsetup.exe and "Install USB Driver" come only with the driver installer
; and package it starts (DRIVER_NSH: their File and Delete lines, written by
; build-installer from the driver folder).
;
; A second install goes into the folder of the first by default, and the
; first installation is uninstalled before (whichever folder is chosen).

Unicode true
!include x64.nsh
!include LogicLib.nsh

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef MRXCLI
  !error "MRXCLI (the path of mrxcli.exe) is not defined"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MRX5"
!define DEFAULT_DIR "$PROGRAMFILES64\MRX5"
!ifdef DRIVER_NSH
  !ifndef DRVSETUP
    !error "DRIVER_NSH needs DRVSETUP (the launcher that starts the driver installer)"
  !endif
  !include "${DRIVER_NSH}"
!endif

Name "MRX5 tool set ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${DEFAULT_DIR}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The folder of an installation made before, "" when there is none.
Var PreviousDir

Function .onInit
  SetShellVarContext all
  SetRegView 64
  ReadRegStr $PreviousDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${IfNot} ${FileExists} "$PreviousDir\Uninstall.exe"
    StrCpy $PreviousDir ""
  ${EndIf}
  ; The installed folder is the default; a folder given with /D= stays.
  ${If} $PreviousDir != ""
  ${AndIf} $INSTDIR == "${DEFAULT_DIR}"
    StrCpy $INSTDIR $PreviousDir
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "MRX5 tool set"
  ; An earlier installation goes first, by its own uninstaller, which knows
  ; its files: one copy is left, with its entry and its shortcuts, wherever
  ; this one goes, and nothing of the earlier one stays behind.
  ${If} $PreviousDir != ""
    DetailPrint "Removing the earlier installation in $PreviousDir"
    ClearErrors
    ExecWait '"$PreviousDir\Uninstall.exe" /S _?=$PreviousDir' $0
    ${If} ${Errors}
    ${OrIf} $0 != 0
      MessageBox MB_OK|MB_ICONSTOP "The earlier installation in $PreviousDir could not be removed. Uninstall it in Apps & features, then run this installer again." /SD IDOK
      Abort
    ${EndIf}
    ; Run in place (_?=), the uninstaller leaves itself and its folder.
    Delete "$PreviousDir\Uninstall.exe"
    RMDir "$PreviousDir"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=mrxcli.exe" "${MRXCLI}"
!ifdef MRXTOOL
  File "/oname=mrxtool.exe" "${MRXTOOL}"
!endif
!ifdef DRIVER_NSH
  File "/oname=drvsetup.exe" "${DRVSETUP}"
  !insertmacro DriverFiles
  SetOutPath "$INSTDIR"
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
!ifdef DRIVER_NSH
  CreateShortCut "$SMPROGRAMS\MRX5\Install USB Driver.lnk" "$INSTDIR\drvsetup.exe"
!else
  Delete "$SMPROGRAMS\MRX5\Install USB Driver.lnk"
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
!ifdef DRIVER_NSH
  !insertmacro DriverFilesRemove
!endif
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\MRX5\MRX5 Tool.lnk"
  Delete "$SMPROGRAMS\MRX5\MRX5 Command Line.lnk"
  Delete "$SMPROGRAMS\MRX5\Install USB Driver.lnk"
  Delete "$SMPROGRAMS\MRX5\Uninstall MRX5.lnk"
  RMDir "$SMPROGRAMS\MRX5"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
