set(FORM_SOURCES
  form/DriveTable.cpp
  form/DriveFields.cpp
  form/PathEditor.cpp
  form/YesNo.cpp
  form/ConfirmInstall.cpp
  form/OptionsForm.cpp
)
