#pragma once

// Qt's own texts (standard buttons, edit menus) in Simplified Chinese, like the rest.
class QtTranslation
{
public:
    static bool install();
};
