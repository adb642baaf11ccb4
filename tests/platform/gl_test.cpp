// The platform layer against a real Mesa context (SDL's offscreen driver).
#include "platform/cpu.h"
#include "platform/depth_target.h"
#include "platform/input.h"
#include "platform/platform.h"

#include <SDL.h>
#include "platform/gl.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

// Exercises the platform layer in one live OpenGL context that the Platform tests share. The suite
// set-up starts the platform and sets the video mode once; tests that need the context first
// assert that this succeeded. Window, context, hooks and GL state carry over from test to test, so
// a test that changes them has to put back what later ones rely on. Input tests push SDL events
// into the queue and read them back through poll_event(). The case without a GL driver runs in a
// child process, because it needs a fresh start under another driver.
std::filesystem::path run_dir;

class Platform : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
#ifndef _WIN32
        // The last argument 0 keeps a driver already named in the environment, so the same tests
        // can run on a real display.
        SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);
#endif
        run_dir = make_temp_dir("platform_gl");
        ASSERT_FALSE(run_dir.empty());
        // Has to precede platform_init(), since stdout.txt is expected in this directory.
        std::filesystem::current_path(run_dir);
        // platform_init takes over standard output; hand the test runner's
        // output back afterwards, keeping what went to the file.
        std::fflush(stdout);
        // Duplicates descriptor 1 while it still leads to the runner; after platform_init() that
        // destination could not be reached otherwise.
        int terminal = dup(1);
        platform_init();
        std::printf("into the file\n");
        // Flushed before descriptor 1 is switched back, or the buffered text would land in the
        // runner's output instead of the file.
        std::fflush(stdout);
        dup2(terminal, 1);
        close(terminal);
        result = set_video_mode(1024, 768, 16, 1);
    }
    static int32_t result;
};
// Stays -2 if the set-up stops early, which tells that case from the -1 of a failed
// set_video_mode().
int32_t Platform::result = -2;

TEST_F(Platform, InitRedirectsStandardOutputToStdoutTxt)
{
    std::ifstream file(run_dir / "stdout.txt");
    std::stringstream text;
    text << file.rdbuf();
    // The exact comparison also fails if platform_init() itself prints anything.
    EXPECT_EQ(text.str(), "into the file\n");
}

TEST_F(Platform, VideoModeLeavesADoubleBufferedContextWithADepthBufferCurrent)
{
    ASSERT_EQ(result, 0);
    EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
    // A context's viewport starts at the size of the first drawable it is made current with, so
    // this reads the window size back from GL.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 1024);
    EXPECT_EQ(viewport[3], 768);
    GLint depth = -1, red = 0, green = 0, blue = 0;
    GLboolean doublebuffer = GL_FALSE;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetBooleanv(GL_DOUBLEBUFFER, &doublebuffer);
    EXPECT_EQ(depth, 0);  // the defined pixel format: none (only --view asks for one)
    // The offscreen driver draws into a single-buffered pbuffer.
    if (std::string(SDL_GetCurrentVideoDriver()) != "offscreen") {
        EXPECT_TRUE(doublebuffer);
    }
    if (getenv("EXPECT_RGB565")) {  // a 16-bit display
        EXPECT_EQ(red, 5);
        EXPECT_EQ(green, 6);
        EXPECT_EQ(blue, 5);
    } else {
        EXPECT_GE(red + green + blue, 15);  // what the display offers
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(swap_buffers(), 1);
}

TEST_F(Platform, ExtensionSearchUsesTheDriversString)
{
    ASSERT_EQ(result, 0);
    // The single extension string exists only in a context that still has the old interface; a
    // core profile returns null here.
    const char* string = (const char*)glGetString(GL_EXTENSIONS);
    ASSERT_NE(string, nullptr);
    std::istringstream words(string);
    std::string first, last, word;
    words >> first;
    last = first;
    while (words >> word) last = word;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(has_extension(first.c_str()), 1);
    EXPECT_EQ(has_extension(last.c_str()), 1);
    // Cuts a real name at its end, and the next check cuts one at its start. Both remain
    // substrings of the driver's list, so a plain text search would wrongly find them.
    EXPECT_EQ(has_extension(first.substr(0, first.size() - 1).c_str()), 0);
    EXPECT_EQ(has_extension(last.substr(1).c_str()), 0);
    EXPECT_EQ(has_extension((first + " " + last).c_str()), 0);
    EXPECT_EQ(has_extension("GL_no_such_extension"), 0);
}

// The defined pixel format has no depth buffer: the framebuffer object
// gives one, and its picture reaches the window.
TEST_F(Platform, AFramebufferObjectGivesDepthWhereTheWindowHasNone)
{
    ASSERT_EQ(result, 0);
    ASSERT_EQ(depth_target_start(), DEPTH_FRAMEBUFFER);  // Mesa offers the ARB one
    const int32_t w = 64, h = 48;
    glViewport(0, 0, w, h);
    // With identity matrices the vertices below are clip coordinates: x and y run from -1 to 1,
    // and a larger z is farther away.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);    // the window black
    for (int32_t size : {32, 64}) {  // made, then sized again
        SCOPED_TRACE(size);
        ASSERT_TRUE(depth_target_bind(size, h));
        GLint bits = 0;
        // Reports the bound framebuffer, so a positive value shows that the object and not the
        // window is current.
        glGetIntegerv(GL_DEPTH_BITS, &bits);
        EXPECT_GT(bits, 0);
        glClearColor(0, 0, 1, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        // The near red square first, the far green one over it: with depth
        // the red one stays in front.
        glColor3f(1, 0, 0);
        glRectf(-0.5f, -0.5f, 0.5f, 0.5f);  // z 0
        // z 0.5 maps to depth 0.75 and the red square's z 0 to 0.5. Under the default less-than
        // test green loses where red was drawn and wins over the cleared 1.0 elsewhere.
        glBegin(GL_QUADS);
        glColor3f(0, 1, 0);
        glVertex3f(-1, -1, 0.5f), glVertex3f(1, -1, 0.5f), glVertex3f(1, 1, 0.5f);
        glVertex3f(-1, 1, 0.5f);
        glEnd();
        glDisable(GL_DEPTH_TEST);
        // Ends drawing into the object and brings the picture to the window; the reads below then
        // come from framebuffer 0.
        depth_target_finish();
        GLint bound = -1;
        glGetIntegerv(0x8CA6 /* GL_FRAMEBUFFER_BINDING */, &bound);
        EXPECT_EQ(bound, 0);
        GLubyte centre[4] = {}, edge[4] = {};
        // In a 64 x 48 viewport the red square spans x 16 to 47 and y 12 to 35. The sampled points
        // (16, 24) and (32, 24) lie inside it, while (2, 2) shows only green.
        glReadPixels(size / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
        glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, edge);
        EXPECT_EQ(centre[0], 255);
        EXPECT_EQ(centre[1], 0);
        EXPECT_EQ(edge[1], 255);
        EXPECT_EQ(edge[0], 0);
    }
    // Colour and viewport go back to their usual values, because the context is shared with the
    // other tests.
    glColor3f(1, 1, 1);
    glViewport(0, 0, 1024, 768);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // A driver without the extensions: no way, and nothing bound.
    platform_hooks.extension_string = [] { return "GL_EXT_texture GL_EXT_framebuffer_object"; };
    // The list names the EXT object without its blit, so the picture could not be brought to the
    // window.
    EXPECT_EQ(depth_target_start(), DEPTH_NONE);
    EXPECT_FALSE(depth_target_bind(64, 48));
    // The hook is cleared and the path chosen again, or later tests would see the invented
    // extension list.
    platform_hooks.extension_string = nullptr;
    EXPECT_EQ(depth_target_start(), DEPTH_FRAMEBUFFER);
}

TEST_F(Platform, SwapControlIsOfferedAndItsFailureIsHarmless)
{
    ASSERT_EQ(result, 0);
    EXPECT_EQ(has_extension("WGL_EXT_swap_control"), 1);
    ASSERT_NE(wglSwapIntervalEXT_ptr, nullptr);
    int ok = wglSwapIntervalEXT_ptr(0);
    // A driver may refuse the interval; either answer passes as long as swapping still works
    // afterwards.
    EXPECT_TRUE(ok == 0 || ok == 1);
    EXPECT_EQ(swap_buffers(), 1);
}

TEST_F(Platform, ActivationDropsAndRestoresTheContext)
{
    ASSERT_EQ(result, 0);
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    // Only full screen gives up the context on deactivation, so the windowed case is checked
    // separately and ends here.
    if (!video_plan().fullscreen) {
        // A window draws on behind other windows.
        handle_activation(0);
        EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
        handle_activation(1);
        EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
        return;
    }
    handle_activation(0);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    handle_activation(0);  // a repeated report changes nothing
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    handle_activation(1);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The scancode is looked up from the keycode, so both describe the same key. The modifiers travel
// in the event; no key is really held down.
void push_key(uint32_t type, SDL_Keycode code, uint16_t mod, uint8_t repeat = 0)
{
    SDL_Event e = {};
    e.type = type;
    e.key.keysym.sym = code;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(code);
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    // SDL copies the event into its queue, so the local may go out of scope.
    SDL_PushEvent(&e);
}

void push_focus(uint8_t which)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    SDL_PushEvent(&e);
}

TEST_F(Platform, PollEventTurnsQueuedMessagesIntoKeyEvents)
{
    ASSERT_EQ(result, 0);
    InputEvent event = {};
    while (poll_event(&event)) {
        // an X server reports where its pointer starts
    }
    push_key(SDL_KEYDOWN, SDLK_a, 0);
    push_key(SDL_KEYDOWN, SDLK_a, 0, 1);  // auto-repeat
    push_key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
    push_key(SDL_KEYDOWN, SDLK_x, KMOD_LALT);               // system key
    push_key(SDL_KEYDOWN, SDLK_x, KMOD_LALT | KMOD_LCTRL);  // not with Ctrl
    push_key(SDL_KEYDOWN, SDLK_F10, 0);
    push_key(SDL_KEYDOWN, SDLK_MODE, 0);  // no Windows code
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);  // nothing ends the program here
    push_key(SDL_KEYUP, SDLK_a, 0);
    std::string seen;
    // Dropped messages must be skipped inside poll_event(): if it returned 0 for the Alt key, this
    // loop would end before the later keys.
    while (poll_event(&event))
        seen += std::to_string(event.type) + ":" + std::to_string(event.key) + " ";
    // Type 0 is key down and 1 is key up. Both presses of A arrive, the repeat included, then X
    // with Ctrl and Alt (88), then the release. Alt, Alt+X, F10, the Mode key and the quit message
    // leave nothing.
    EXPECT_EQ(seen, "0:65 0:65 0:88 1:65 ");
}

TEST_F(Platform, FocusMessagesReachTheActivationHandling)
{
    ASSERT_EQ(result, 0);
    InputEvent event = {};
    push_focus(SDL_WINDOWEVENT_FOCUS_LOST);
    while (poll_event(&event)) {}
    if (video_plan().fullscreen) {
        EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    }
    // Regaining the focus also gives the following tests their context back.
    push_focus(SDL_WINDOWEVENT_FOCUS_GAINED);
    while (poll_event(&event)) {}
    EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
}

// On a display without a 1024 x 768 mode (EXPECT_FALLBACK): a window of
// that size instead, whose resizes reach the hook and the screen area.
int32_t screen_changes = 0;
void count_screen_change() { screen_changes++; }

TEST_F(Platform, FullScreenWithoutSuchAModeFallsBackToAWindowThatFollowsResizes)
{
    ASSERT_EQ(result, 0);
    const ScreenPlan plan = video_plan();
    // Without the variable the display must have granted full screen, so there is no window to
    // resize.
    if (!getenv("EXPECT_FALLBACK")) {
        EXPECT_EQ(plan.fullscreen, 1);
        EXPECT_EQ(plan.fell_back, 0);
        return;
    }
    EXPECT_EQ(plan.fullscreen, 0);
    EXPECT_EQ(plan.fell_back, 1);
    ScreenArea area = screen_area();
    EXPECT_EQ(area.width, 1024);
    EXPECT_EQ(area.height, 768);
    EXPECT_EQ(area.drawable_width, 1024);
    EXPECT_EQ(area.drawable_height, 768);
    platform_hooks.screen_change = count_screen_change;
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 800, 600);
    InputEvent event = {};
    // A window system may report the resize late, so events are polled for about one second at
    // most, 100 rounds of 10 ms.
    for (int i = 0; i < 100 && screen_changes == 0; i++) {
        while (poll_event(&event)) {}
        SDL_Delay(10);
    }
    platform_hooks.screen_change = nullptr;
    EXPECT_GT(screen_changes, 0);
    area = screen_area();
    EXPECT_EQ(area.width, 800);
    EXPECT_EQ(area.height, 600);
    EXPECT_EQ(area.drawable_width, 800);
    EXPECT_EQ(area.drawable_height, 600);
}

TEST_F(Platform, PumpWithoutInputGivesNoEvent)
{
    ASSERT_EQ(result, 0);
    for (int i = 0; i < 5; ++i)
        process_input();  // pumps SDL, which has no pointer here: stays at (0, 0)
    InputEvent event = {};
    EXPECT_EQ(poll_event(&event), 0);
    EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
}

TEST(PlatformNoContext, VideoModeFailsWithoutAnyGLDriver)
{
    // This style runs the child as a new execution of the test program, so it inherits no SDL
    // state from the tests above. The child exits with 0 only if set_video_mode() returned -1; 1
    // means another result and 2 an unusable directory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
            const std::string dir = make_temp_dir("platform_nogl");
            std::error_code error;
            if (dir.empty() || (std::filesystem::current_path(dir, error), error)) std::exit(2);
            platform_init();
            std::exit(set_video_mode(1024, 768, 16, 1) == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
