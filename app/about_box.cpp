/*
 * Builds the About dialog by passing its template id to CDialog.
 */
#include "app/about_box.h"

#include "res/resource.h"

CAboutBox::CAboutBox() : CDialog(IDD_ABOUTBOX) {}
