set(BASE_SOURCES
  base/Catalogue.cpp
  base/Format.cpp
  base/GameSettings.cpp
  base/InstallState.cpp
  base/SettingsFile.cpp
  base/Text.cpp
)
