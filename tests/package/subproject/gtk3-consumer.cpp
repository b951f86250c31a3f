// SPDX-License-Identifier: MIT
// Links the GTK 3 helper: its symbols must come from its shared object.
#include <OneInstance/Gtk3.h>

int main()
{
    oneinstance::Instance instance("SubprojectConsumer.gtk3");
    oneinstance::gtk3::Detach(instance);
    return instance.GetRole() == oneinstance::Role::Unguarded;
}
