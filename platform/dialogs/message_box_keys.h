// Keys that answer a message box the moment they are pressed, as on Windows.
#pragma once

#include <gtk/gtk.h>

typedef struct box_letter {
    guint keyval; // lower case
    int answer;
} box_letter;

typedef struct box_keys {
    box_letter letters[6];
    int letter_count;
    int default_answer; // Return, unless a button has the focus
    int dismissed;      // Escape; 0: Escape does nothing
} box_keys;

// Adds a letter that answers with or without Alt; a void or repeated letter
// (the first one stays) and one past the table's room are left out.
void add_box_letter(box_keys *keys, guint keyval, int answer);

// The letter underlined in a dialog button's label, lower case, or 0.
guint underlined_letter(GtkWidget *button);

// The box answers (gtk_dialog_response) in its key-press handler: Return
// with the focused button's answer, else the default one; Escape with
// dismissed; a letter with its answer. GTK's own way, activating a button,
// plays a 250 ms press animation before the answer counts. Other keys (Tab,
// arrows, space on the focused button) keep GTK's handling. Keys are copied.
void answer_keys_at_press(GtkWidget *box, const box_keys *keys);
