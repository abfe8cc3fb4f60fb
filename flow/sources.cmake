set(FLOW_SOURCES
  flow/Finish.cpp
  flow/Main.cpp
  flow/Sequence.cpp
  flow/StandardOutput.cpp
  flow/Stamp.cpp
  flow/StartUp.cpp
)
