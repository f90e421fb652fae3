// Who wrote each line of the wall, and when.
#pragma once

void ShowWriters();
