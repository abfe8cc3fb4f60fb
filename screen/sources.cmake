set(SCREEN_SOURCES
  screen/Box.cpp
  screen/Console.cpp
  screen/Keyboard.cpp
  screen/Write.cpp
)
