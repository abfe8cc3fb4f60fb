set(FLOW_SOURCES
  flow/Catalogue.cpp
  flow/Format.cpp
  flow/InstallState.cpp
  flow/Text.cpp
)
