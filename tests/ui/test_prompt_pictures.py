"""The menu, the new-file prompt and the modify prompt over the main window in the light and the
dark scheme, in the real program under Xvfb, kept as pictures in TALLYHALL_UI_ARTIFACTS."""

import os
import unittest

import harness
from harness import Program
from prompts_fixture import click, message, new_file_prompt, set_date
from test_main_page import MainWindow, documents, profile
from test_modify_prompt import opened


def painted_screen(p, label, area):
    """A picture of the screen once the prompt's web view has drawn what its page holds: the
    view draws some frames after the page's own state is final, so pictures are taken until two
    in a row agree on the prompt's area and that area is no longer one flat colour."""
    p.switch_to(label)
    p.driver.execute_async_script(
        "const done = arguments[0];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done()));")
    x, y, width, height = area
    screen = os.path.join(p.home, "screen.png")

    def prompt_pixels():
        p.screenshot(screen)
        return harness.run(["convert", screen, "-crop", f"{width}x{height}+{x}+{y}", "rgb:-"],
                           text=False).stdout

    previous = None

    def settled():
        nonlocal previous
        pixels = prompt_pixels()
        colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
        same, previous = pixels == previous, pixels
        return same and len(colours) > 16

    harness.wait_for(settled, f"the {label} window to draw a picture that stays")
    return screen


class PromptPicturesTest(unittest.TestCase):

    def test_the_prompts_over_the_main_window_in_light_and_dark(self):
        artifacts = os.environ.get("TALLYHALL_UI_ARTIFACTS")
        for scheme, env, background in (("light", {}, "rgb(246, 246, 246)"),
                                        ("dark", {"GTK_THEME": "Adwaita:dark"},
                                         "rgb(47, 47, 47)")):
            with self.subTest(scheme), Program(documents=documents(profile()), env=env) as p:
                w = MainWindow(p)
                w.add("2024-06-03", "09:00", "12:00", ticket="101", note="planning")
                w.add("2024-06-04", "13:00", "15:30", ticket="204", category="CAT-2",
                      organization="ORG-S", note="review")

                def keep(label, name):
                    p.switch_to(label)
                    self.assertEqual(p.driver.execute_script(
                        "return matchMedia('(prefers-color-scheme: dark)').matches"),
                        scheme == "dark")
                    self.assertEqual(p.driver.execute_script(
                        "return getComputedStyle(document.documentElement).backgroundColor"),
                        background)
                    if not artifacts:
                        return
                    os.makedirs(artifacts, exist_ok=True)
                    x, y, width, height = p.client_geometry("main")
                    px, py, pw, ph = p.client_geometry(label)
                    screen = painted_screen(p, label, (px, py, pw, ph))
                    # No window manager draws frames under Xvfb, so the prompt is outlined on
                    # the picture to tell it from the main window around it.
                    harness.run(
                        ["convert", screen, "-fill", "none", "-stroke", "#396cd8",
                         "-strokewidth", "2", "-draw",
                         f"rectangle {px},{py} {px + pw - 1},{py + ph - 1}", "-crop",
                         f"{width}x{height}+{x}+{y}", "+repage",
                         os.path.join(artifacts, f"{name}-{scheme}.png")])

                # The menu, its tool tip shown under the pointer.
                w.element("button-settings").click()
                p.switch_to("settings")
                gx, gy, _, _ = p.client_geometry("settings")
                box = p.driver.execute_script(
                    "const r = document.querySelector('.tooltip').getBoundingClientRect();"
                    "return [r.left + r.width / 2, r.top + r.height / 2];")
                p.xdotool("mousemove", int(gx + box[0]), int(gy + box[1]))
                harness.wait_for(lambda: p.driver.execute_script(
                    "return getComputedStyle(document.querySelector('.tooltiptext'))"
                    ".visibility === 'visible'"), "the menu's tool tip under the pointer")
                keep("settings", "menu")
                p.xdotool("mousemove", 1900, 1000)
                click(p, "settings", "button-cancel")
                p.wait_until_closed("settings")

                # The new-file prompt, showing its message for a Saturday.
                w.element("button-save").click()
                new_file_prompt(p)
                set_date(p, "file_creation", "2024-06-08")
                click(p, "file_creation", "button-confirm")
                harness.wait_for(lambda: message(p, "file_creation"),
                                 "the new-file prompt's message for a Saturday")
                keep("file_creation", "new-file-prompt")
                click(p, "file_creation", "button-cancel")
                p.wait_until_closed("file_creation")

                # The modify prompt, showing the selected punch.
                w.click_row(1)
                w.element("button-modify").click()
                opened(p)
                keep("modify_punch", "modify-prompt")
                click(p, "modify_punch", "button-cancel")
                p.wait_until_closed("modify_punch")


if __name__ == "__main__":
    unittest.main()
