// SPDX-License-Identifier: MIT
// Links the GTK 4 helper: its symbols must come from its shared object.
#include <OneInstance/Gtk4.h>

int main()
{
    oneinstance::Instance instance("SubprojectConsumer.gtk4");
    oneinstance::gtk4::Detach(instance);
    return instance.GetRole() == oneinstance::Role::Unguarded;
}
