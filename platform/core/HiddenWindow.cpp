#include "HiddenWindow.h"

#include "WidgetSet.h"

THandle AllocateHWnd(TWndMethod method)
{
    return WidgetSet().AllocateHWnd(std::move(method));
}

void DeallocateHWnd(THandle window)
{
    if (window) WidgetSet().DeallocateHWnd(window);
}
