// A tree source that defines a member of the window: the check must refuse it.
#include "treecontroller.h"

void frmTarnwick::NodeClick(int node)
{
    (void)node;
}
