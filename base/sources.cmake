set(BASE_SOURCES
  base/Catalogue.cpp
  base/Format.cpp
  base/InstallState.cpp
  base/Text.cpp
)
