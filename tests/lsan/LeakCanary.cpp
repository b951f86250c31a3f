// SPDX-License-Identifier: MIT
// A program of ours that runs the toolkit through our platform and then
// leaks one object the way our own code could. LeakSanitizer must report the
// leak: a suppression wide enough to hide it would hide our real leaks too.
//     leak-canary none|string|widget|object
#include "Application.h"
#include "Form.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

// Each leak is made in a function of its own that the report must name.
// noinline keeps that frame in the stack.
__attribute__((noinline)) void LeakCanaryString()
{
    volatile char* lost = g_strdup("a string of ours");
    lost = nullptr;
    (void)lost;
}

__attribute__((noinline)) void LeakCanaryWidget()
{
    GtkWidget* lost = gtk_label_new("a widget of ours");
    g_object_ref_sink(lost);
    lost = nullptr;
}

__attribute__((noinline)) void LeakCanaryObject()
{
    volatile int* lost = new int[4]();
    lost = nullptr;
    (void)lost;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: leak-canary none|string|widget|object\n");
        return 2;
    }
    const char* mode = argv[1];
    void (*leak)() = nullptr;
    if (!std::strcmp(mode, "string"))
        leak = LeakCanaryString;
    else if (!std::strcmp(mode, "widget"))
        leak = LeakCanaryWidget;
    else if (!std::strcmp(mode, "object"))
        leak = LeakCanaryObject;
    else if (std::strcmp(mode, "none") != 0)
        return 2;

    // What the application does at start and end, with a form shown, so
    // that the toolkit's own set-up is all there.
    InitializeUnits();
    Application->Initialize();
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    Application->ProcessMessages();
    if (leak) leak();
    FinalizeUnits();
    return 0;
}
