#include "app/Form1.h"

// Not built yet: "Send To Excel".
void Form1::PushButton7_Click() {}
