#include "app/Form1.h"

// Not built yet: "Get All Emails" and "Get Some Emails".
void Form1::PushButton10_Click() {}
void Form1::PushButton2_Click() {}
