#!/usr/bin/env python3
"""The parts of the tmux harness that need no tmux: reading a capture into cells and the golden
screen files."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmux_screen  # noqa: E402


class ParseCapture(unittest.TestCase):
    def test_colours_become_pc_attributes(self):
        cases = [
            ("\x1b[97m\x1b[44mA", 0x1F),  # 16 colours: bright white on blue
            ("\x1b[1m\x1b[37m\x1b[44mA", 0x1F),  # 8 colours: bold stands for bright
            ("\x1b[1;33;44mA", 0x1E),
            ("\x1b[34m\x1b[47mA", 0x71),
            ("\x1b[38;5;15m\x1b[48;5;1mA", 0x4F),
            ("A", 0x07),  # the terminal's default colours
            ("\x1b[7mA", 0x70),
            ("\x1b[1;37;44m\x1b[0mA", 0x07),
            ("\x1b[44m\x1b[49mA", 0x07),
        ]
        for capture, attribute in cases:
            cells = tmux_screen.parse_capture(capture)
            self.assertEqual(cells[0][0], (ord("A"), attribute), repr(capture))

    def test_glyphs_become_code_page_bytes(self):
        cells = tmux_screen.parse_capture("\u2591\u2554\u2550\u00e9\u263a \u2302")
        self.assertEqual([c for c, _ in cells[0][:7]], [176, 201, 205, 0x82, 1, 0x20, 0x7F])

    def test_short_lines_and_missing_rows_are_blank(self):
        cells = tmux_screen.parse_capture("\x1b[41mX")
        self.assertEqual(len(cells), 25)
        self.assertEqual(cells[0][1], (0x20, 0x07))
        self.assertEqual(cells[24][79], (0x20, 0x07))

    def test_a_glyph_outside_the_code_page_is_an_error(self):
        with self.assertRaises(ValueError):
            tmux_screen.parse_capture("\u20ac")


class GoldenScreens(unittest.TestCase):
    def test_a_rendered_screen_reads_back_the_same(self):
        cells = tmux_screen.parse_capture("\x1b[1;37;44m\u2591\x1b[33mT\x1b[36;45mx")
        screen = tmux_screen.Screen(cells, 5, 7, True)
        again = tmux_screen.parse_screen(tmux_screen.render_screen(screen))
        self.assertEqual(tmux_screen.describe_difference(screen, again), "")
        self.assertEqual((again.cursor_column, again.cursor_row, again.cursor_visible),
                         (5, 7, True))

    def test_the_difference_names_the_row_and_the_cursor(self):
        blank = tmux_screen.Screen(tmux_screen.parse_capture(""))
        other = tmux_screen.Screen(tmux_screen.parse_capture("\n\nQ"), 1, 1, True)
        difference = tmux_screen.describe_difference(blank, other)
        self.assertIn("row  3", difference)
        self.assertIn("cursor expected hidden, actual 1,1", difference)
        self.assertNotIn("row  1", difference)

    def test_blanks_are_compared_by_their_background(self):
        bright = tmux_screen.Screen(tmux_screen.parse_capture("\x1b[97;44m  x"))
        erased = tmux_screen.Screen(tmux_screen.parse_capture("\x1b[37;44m  \x1b[97mx"))
        red = tmux_screen.Screen(tmux_screen.parse_capture("\x1b[97;41m  x"))
        self.assertEqual(tmux_screen.describe_difference(bright, erased), "")
        self.assertIn("row  1", tmux_screen.describe_difference(bright, red))
        dim = tmux_screen.Screen(tmux_screen.parse_capture("\x1b[37;44m  x"))
        self.assertIn("row  1", tmux_screen.describe_difference(bright, dim))


if __name__ == "__main__":
    unittest.main()
