/*
 * Lets a message box answer from the key press itself. The caller fills a box_keys table, using
 * add_box_letter and often underlined_letter, and then calls answer_keys_at_press. That attaches a
 * heap copy of the table to the dialog's key-press handler. On each press, answer_for_key returns
 * a positive answer, which is sent as the dialog's response, or -1 to swallow the key, or 0 to let
 * GTK handle it.
 */
#include "message_box_keys.h"

void add_box_letter(box_keys *keys, guint keyval, int answer)
{
    // Zero is what underlined_letter returns for a label with no mnemonic, so such buttons add
    // nothing.
    if (keyval == 0 || keyval == GDK_KEY_VoidSymbol)
        return;
    int room = (int)(sizeof(keys->letters) / sizeof(keys->letters[0]));
    for (int i = 0; i < keys->letter_count; i++)
        if (keys->letters[i].keyval == keyval)
            return;
    if (keys->letter_count < room)
        keys->letters[keys->letter_count++] = {keyval, answer};
}

guint underlined_letter(GtkWidget *button)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(button));
    if (child == NULL || !GTK_IS_LABEL(child))
        return 0;
    guint keyval = gtk_label_get_mnemonic_keyval(GTK_LABEL(child));
    return keyval == GDK_KEY_VoidSymbol ? 0 : gdk_keyval_to_lower(keyval);
}

// The answer for a key press; 0 to leave the key to GTK, -1 to drop it.
static int answer_for_key(GtkWidget *box, const box_keys *keys, const GdkEventKey *event)
{
    // Bits outside GTK's default modifier mask, such as Caps Lock, are dropped, so they never
    // block a letter.
    GdkModifierType held = (GdkModifierType)(event->state & gtk_accelerator_get_default_mod_mask());
    // Control, Super, Hyper or Meta make it another key; Shift and Alt do not.
    if (held & ~(GDK_SHIFT_MASK | GDK_MOD1_MASK))
        return 0;
    switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
        GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(box));
        // A focused widget without a response id gives a negative value, so Return falls back to
        // the default answer.
        int focused = focus != NULL ? gtk_dialog_get_response_for_widget(GTK_DIALOG(box), focus) : 0;
        return focused > 0 ? focused : keys->default_answer;
    }
    case GDK_KEY_Escape:
        // Returning -1 swallows Escape, so GTK's own Escape handling cannot close a Yes/No box.
        return keys->dismissed != 0 ? keys->dismissed : -1;
    default:
        break;
    }
    // Lowering makes Shift+Y match the stored 'y'.
    guint letter = gdk_keyval_to_lower(event->keyval);
    for (int i = 0; i < keys->letter_count; i++)
        if (keys->letters[i].keyval == letter)
            return keys->letters[i].answer;
    return 0;
}

static gboolean on_key_press(GtkWidget *box, GdkEventKey *event, gpointer data)
{
    int answer = answer_for_key(box, (const box_keys *)data, event);
    if (answer == 0)
        return FALSE;
    if (answer > 0)
        gtk_dialog_response(GTK_DIALOG(box), answer);
    return TRUE;
}

static void free_keys(gpointer keys, GClosure *)
{
    g_free(keys);
}

void answer_keys_at_press(GtkWidget *box, const box_keys *keys)
{
    // The copy lets the caller pass a stack table; free_keys releases it when the handler's
    // closure is destroyed.
    gpointer copy = g_memdup2(keys, sizeof(*keys));
    g_signal_connect_data(box, "key-press-event", G_CALLBACK(on_key_press), copy, free_keys, (GConnectFlags)0);
}
