// The dialogs as GTK builds them, looked at before they are shown.
#include "dialog_labels.h"
#include "gtk_session.h"
#include "message_box_dialog.h"
#include "open_dialog.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

// Clears LC_ALL and LC_MESSAGES so that LANG alone picks the language; as the first test's table
// shows, either of them, when set and non-empty, would win over LANG.
static void set_language(const char *lang)
{
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", lang, 1);
}

// One row of the locale table: the three variable values, where NULL means the variable is
// removed, and the yes label that user_dialog_labels should then give.
typedef struct labels_case {
    const char *lc_all;
    const char *lc_messages;
    const char *lang;
    const char *yes;
} labels_case;

TEST(DialogLabels, LanguageFromTheLocaleVariables)
{
    // A plain "ja" counts as Japanese but "java" does not, an unset LANG gives the English labels,
    // and LC_MESSAGES naming a language without labels of its own still beats a Japanese LANG.
    const labels_case cases[] = {
        {NULL, NULL, "ja_JP.UTF-8", "はい(_Y)"},
        {NULL, NULL, "ja", "はい(_Y)"},
        {NULL, NULL, "en_US.UTF-8", "_Yes"},
        {NULL, NULL, "java", "_Yes"},
        {NULL, NULL, NULL, "_Yes"},
        {"C", NULL, "ja_JP.UTF-8", "_Yes"},       // LC_ALL first
        {"", "ja_JP.UTF-8", "C", "はい(_Y)"},     // an empty one does not count
        {NULL, "de_DE.UTF-8", "ja_JP", "_Yes"},   // LC_MESSAGES before LANG
    };
    // Paired by index with the values array below, which follows the field order of labels_case.
    const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const labels_case &c : cases) {
        const char *values[] = {c.lc_all, c.lc_messages, c.lang};
        // Each variable is set or removed on every row, so nothing carries over from the row
        // before.
        for (int i = 0; i < 3; i++) {
            if (values[i] != NULL)
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        // user_dialog_labels is called again for each row, so the test needs it to read the
        // variables at every call; an answer kept from the first call would fail the later rows.
        EXPECT_STREQ(user_dialog_labels()->yes, c.yes)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

class BuiltDialog : public testing::Test {
  protected:
    void SetUp() override
    {
        // When DISPLAY is unset, gtk_session_ready is not called at all.
        if (getenv("DISPLAY") == NULL || !gtk_session_ready())
            GTEST_SKIP() << "no X display";
    }
};

// closable is the expected deletable flag of the window; in the table below only MB_YESNO, which
// has no cancelling answer, is not closable.
typedef struct box_layout_case {
    const char *lang;
    UINT type;
    std::vector<std::pair<std::string, int>> buttons; // label, answer, in screen order
    bool closable;
} box_layout_case;

// Lists every child of the container that holds any_button, in the container's order, with its
// label and the answer the dialog maps to it. Each child is cast to GtkButton, so the row must
// hold buttons only; the list is freed, the widgets are not.
static std::vector<std::pair<std::string, int>> buttons_of(GtkWidget *box, GtkWidget *any_button)
{
    std::vector<std::pair<std::string, int>> found;
    GList *children = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(any_button)));
    for (GList *at = children; at != NULL; at = at->next) {
        GtkWidget *button = GTK_WIDGET(at->data);
        found.emplace_back(gtk_button_get_label(GTK_BUTTON(button)),
                           gtk_dialog_get_response_for_widget(GTK_DIALOG(box), button));
    }
    g_list_free(children);
    return found;
}

TEST_F(BuiltDialog, MessageBoxButtonsInTheUsersLanguage)
{
    const box_layout_case cases[] = {
        {"C.UTF-8", MB_YESNOCANCEL, {{"_Yes", IDYES}, {"_No", IDNO}, {"_Cancel", IDCANCEL}}, true},
        {"ja_JP.UTF-8", MB_YESNOCANCEL, {{"はい(_Y)", IDYES}, {"いいえ(_N)", IDNO}, {"キャンセル", IDCANCEL}}, true},
        {"C.UTF-8", MB_OK, {{"_OK", IDOK}}, true},
        {"C.UTF-8", MB_OKCANCEL, {{"_OK", IDOK}, {"_Cancel", IDCANCEL}}, true},
        {"C.UTF-8", MB_YESNO, {{"_Yes", IDYES}, {"_No", IDNO}}, false},
    };
    for (const box_layout_case &c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " type " + std::to_string(c.type));
        set_language(c.lang);
        // Text and caption are read back unchanged below, Japanese included.
        GtkWidget *box = new_message_box("次のフレーム-はい 前のフレーム-いいえ 連続表示-キャンセル", "...", c.type);
        ASSERT_NE(box, nullptr);
        // The first expected button is found by its answer; it also locates the button row and is
        // the expected default and focused widget.
        GtkWidget *first = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), c.buttons[0].second);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(buttons_of(box, first), c.buttons);
        EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(first)));
        // Default and focus both on the first button, so Return and the initial focus pick the
        // same answer.
        EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(box)), first);
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(box)), first);
        EXPECT_EQ(gtk_window_get_deletable(GTK_WINDOW(box)), c.closable);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "...");
        // The box has no parent window.
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), nullptr);

        gchar *text = NULL;
        GtkMessageType icon = GTK_MESSAGE_INFO;
        // g_object_get hands back a new copy of the text, freed after the check.
        g_object_get(box, "text", &text, "message-type", &icon, NULL);
        EXPECT_STREQ(text, "次のフレーム-はい 前のフレーム-いいえ 連続表示-キャンセル");
        // The box asks for GTK_MESSAGE_OTHER rather than any of GTK's other message kinds.
        EXPECT_EQ(icon, GTK_MESSAGE_OTHER);
        g_free(text);
        close_dialog_window(box);
    }
    // A type outside those supported gives no box at all.
    EXPECT_EQ(new_message_box("text", "caption", 2u /* abort/retry/ignore */), nullptr);
}

// The answer the box gives while it handles a key press alone, before the
// key is released or the main loop runs again; 0 when it gives none.
static int answer_during_press(GtkWidget *box, guint keyval, GdkModifierType held)
{
    // Stays 0 when no response signal fires during the press.
    int answer = 0;
    // The unary + turns the capture-free lambda into a plain function pointer for G_CALLBACK; it
    // stores the response through the user data pointer.
    gulong watch = g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog *, gint response, gpointer to) {
                                        *(int *)to = response;
                                    }),
                                    &answer);
    GdkDisplay *display = gtk_widget_get_display(box);
    GdkEvent *press = gdk_event_new(GDK_KEY_PRESS);
    // The window gets its own reference, since gdk_event_free releases the event's window.
    press->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(box)));
    press->key.time = GDK_CURRENT_TIME;
    press->key.state = held;
    press->key.keyval = keyval;
    // The hardware keycode is the first key the keymap gives for the keyval; it stays 0 when no
    // key produces it.
    GdkKeymapKey *codes = NULL;
    gint code_count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &codes, &code_count))
        press->key.hardware_keycode = (guint16)codes[0].keycode;
    g_free(codes);
    // The event carries the default seat's keyboard as its device, as a real key press would.
    gdk_event_set_device(press, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    // gtk_widget_event handles the press synchronously, without running the main loop, so only
    // answers given while the press itself is handled reach answer.
    gtk_widget_event(box, press);
    gdk_event_free(press);
    // Disconnected before returning, because the handler holds the address of the local answer.
    g_signal_handler_disconnect(box, watch);
    return answer;
}

typedef struct press_case {
    const char *lang;
    UINT type;
    guint keyval;
    GdkModifierType held;
    // 0 means the press must give no answer.
    int answer;
} press_case;

// GTK's own way to a button's answer plays a press animation first; a
// Windows box answers as the key goes down.
TEST_F(BuiltDialog, MessageBoxAnswersAsTheKeyGoesDown)
{
    const GdkModifierType none = (GdkModifierType)0;
    // Ctrl+n gives nothing, while Alt+n, Shift+N and a plain c do; in Japanese a plain c gives
    // nothing, matching a Cancel label there without a mnemonic; Escape gives IDOK on MB_OK and
    // nothing on MB_YESNO, which is not closable.
    const press_case cases[] = {
        {"C.UTF-8", MB_YESNOCANCEL, GDK_KEY_Return, none, IDYES},
        {"C.UTF-8", MB_YESNOCANCEL, GDK_KEY_KP_Enter, none, IDYES},
        {"C.UTF-8", MB_YESNOCANCEL, GDK_KEY_Escape, none, IDCANCEL},
        {"C.UTF-8", MB_YESNOCANCEL, GDK_KEY_n, GDK_MOD1_MASK, IDNO},
        {"C.UTF-8", MB_YESNOCANCEL, GDK_KEY_N, GDK_SHIFT_MASK, IDNO},
        {"C.UTF-8", MB_YESNOCANCEL, GDK_KEY_c, none, IDCANCEL},
        {"C.UTF-8", MB_YESNOCANCEL, GDK_KEY_n, GDK_CONTROL_MASK, 0},
        {"ja_JP.UTF-8", MB_YESNOCANCEL, GDK_KEY_Return, none, IDYES},
        {"ja_JP.UTF-8", MB_YESNOCANCEL, GDK_KEY_y, none, IDYES},
        {"ja_JP.UTF-8", MB_YESNOCANCEL, GDK_KEY_n, none, IDNO},
        {"ja_JP.UTF-8", MB_YESNOCANCEL, GDK_KEY_y, GDK_MOD1_MASK, IDYES},
        {"ja_JP.UTF-8", MB_YESNOCANCEL, GDK_KEY_c, none, 0},
        {"C.UTF-8", MB_OK, GDK_KEY_Escape, none, IDOK},
        {"C.UTF-8", MB_OKCANCEL, GDK_KEY_Escape, none, IDCANCEL},
        {"C.UTF-8", MB_YESNO, GDK_KEY_Escape, none, 0},
        {"C.UTF-8", MB_YESNO, GDK_KEY_n, none, IDNO},
    };
    for (const press_case &c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " type " + std::to_string(c.type) + " " + gdk_keyval_name(c.keyval) +
                     " held " + std::to_string(c.held));
        set_language(c.lang);
        GtkWidget *box = new_message_box("text", "caption", c.type);
        ASSERT_NE(box, nullptr);
        // Key events reach only a viewable window. Shown in a corner, clear of
        // the boxes that other tests click on in the middle of the screen.
        gtk_window_move(GTK_WINDOW(box), 0, 0);
        gtk_widget_show(box);
        EXPECT_EQ(answer_during_press(box, c.keyval, c.held), c.answer);
        close_dialog_window(box);
    }
}

static bool filter_shows(GtkFileFilter *filter, const char *name)
{
    // Zeroed so that only the display name is filled in, and contains tells the filter that this
    // is the only field it may use.
    GtkFileFilterInfo info;
    memset(&info, 0, sizeof(info));
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
}

// The chooser changes folder asynchronously; let it settle (a hang guard,
// not a time limit on the answer).
static std::string current_folder_once_set(GtkFileChooser *chooser)
{
    // Twenty seconds from now on the monotonic clock.
    gint64 give_up = g_get_monotonic_time() + 20 * G_TIME_SPAN_SECOND;
    for (;;) {
        // NULL until the chooser has a folder; each non-NULL result is a new copy to free.
        gchar *folder = gtk_file_chooser_get_current_folder(chooser);
        if (folder != NULL) {
            std::string found = folder;
            g_free(folder);
            return found;
        }
        // A marker no real path equals, so the comparison fails visibly instead of the test
        // hanging.
        if (g_get_monotonic_time() > give_up)
            return "<never set>";
        // A non-blocking iteration lets the chooser's asynchronous work run, and the 1 ms sleep
        // keeps the loop from spinning.
        gtk_main_iteration_do(FALSE);
        g_usleep(1000);
    }
}

// Everything else is zeroed. The filter list is NUL-separated pairs of a name and its patterns,
// ended by an extra NUL; the index counts the pairs from 1, so 2 picks the second pair.
static OPENFILENAMEA open_request(const char *filter_list, DWORD filter_index, const char *initial_dir)
{
    OPENFILENAMEA request;
    memset(&request, 0, sizeof(request));
    request.lpstrFilter = filter_list;
    request.nFilterIndex = filter_index;
    request.lpstrInitialDir = initial_dir;
    request.lpstrTitle = "AVIファイルを指定します";
    request.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    return request;
}

TEST_F(BuiltDialog, OpenDialogTitleFiltersAndFolder)
{
    set_language("C.UTF-8");
    // The literal's own final NUL closes the list with the required double NUL.
    OPENFILENAMEA request = open_request("*.*\0*.*\0", 1, NULL);
    GtkWidget *dialog = new_open_dialog(&request);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "AVIファイルを指定します");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));

    // With index 1 the only filter is the current one; its name is the pair's first string.
    GtkFileFilter *all = gtk_file_chooser_get_filter(chooser);
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(all), "*.*");
    // "*.*" also shows names without any dot, such as nodot and README.
    for (const char *name : {"clip.avi", "nodot", "README", "a.b.c"})
        EXPECT_TRUE(filter_shows(all, name)) << name;

    // With no initial folder the chooser starts in the process's working directory.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    EXPECT_EQ(current_folder_once_set(chooser), here);
    close_dialog_window(dialog);
}

TEST_F(BuiltDialog, OpenDialogPicksTheFilterAndStartsInTheInitialFolder)
{
    set_language("C.UTF-8");
    // Three pairs; index 2 makes Video current, with two patterns separated by a semicolon.
    OPENFILENAMEA request = open_request("Text\0*.txt\0Video\0*.avi;*.mov\0"
                                         "All\0*.*\0",
                                         2, "/tmp");
    GtkWidget *dialog = new_open_dialog(&request);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);

    GtkFileFilter *video = gtk_file_chooser_get_filter(chooser);
    ASSERT_NE(video, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(video), "Video");
    EXPECT_TRUE(filter_shows(video, "CLIP.AVI")); // names match whatever their case
    EXPECT_TRUE(filter_shows(video, "take.Mov"));
    EXPECT_FALSE(filter_shows(video, "notes.txt"));
    // A bare "avi" without a dot matches neither pattern.
    EXPECT_FALSE(filter_shows(video, "avi"));

    // lpstrInitialDir overrides the working directory.
    EXPECT_EQ(current_folder_once_set(chooser), "/tmp");
    close_dialog_window(dialog);
}

// A plain TEST: checking a chosen path needs no X display.
TEST(OpenDialogChoice, OnlyAnExistingFileWhenItMustExist)
{
    // mkdtemp replaces the XXXXXX in place with a unique name.
    char folder_template[] = "/tmp/dialogs-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    std::string folder = folder_template;
    std::string file = folder + "/nodot";
    FILE *created = fopen(file.c_str(), "w");
    ASSERT_NE(created, nullptr);
    fclose(created);

    OPENFILENAMEA must_exist = open_request("*.*\0*.*\0", 1, NULL);
    EXPECT_TRUE(open_dialog_accepts(&must_exist, file.c_str()));
    EXPECT_FALSE(open_dialog_accepts(&must_exist, (folder + "/missing").c_str()));
    EXPECT_FALSE(open_dialog_accepts(&must_exist, folder.c_str())); // a folder is no file
    EXPECT_FALSE(open_dialog_accepts(&must_exist, NULL));

    OPENFILENAMEA path_must_exist = open_request("*.*\0*.*\0", 1, NULL);
    // Replaces all flags, so OFN_FILEMUSTEXIST no longer holds: a missing file is accepted when
    // its folder exists.
    path_must_exist.Flags = OFN_PATHMUSTEXIST;
    EXPECT_TRUE(open_dialog_accepts(&path_must_exist, (folder + "/new").c_str()));
    EXPECT_FALSE(open_dialog_accepts(&path_must_exist, (folder + "/none/new").c_str()));

    unlink(file.c_str());
    // rmdir succeeds only once the folder is empty again, after the unlink.
    rmdir(folder.c_str());
}
