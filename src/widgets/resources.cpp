#include "widgets/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE has to be used outside any namespace.
static void registerTamblewickResources()
{
    Q_INIT_RESOURCE(tamblewick);
}

namespace tamblewick {

void registerResources()
{
    static const bool registered = (registerTamblewickResources(), true);
    (void)registered;
}

} // namespace tamblewick
