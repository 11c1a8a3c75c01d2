#pragma once
#include <QString>

// How to prepare a Gmail account for the program: nine paragraphs, two bare CRs between them.
QString HelpText();
