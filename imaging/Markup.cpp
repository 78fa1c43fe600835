#include "imaging/Markup.h"

bool CMarkup::MakeMarkups(DcmFileFormat* /*file*/)
{
    return true;
}

std::unique_ptr<CMarkup> CMarkup::Clone(AImage* newOwner) const
{
    return std::make_unique<CMarkup>(newOwner);
}
