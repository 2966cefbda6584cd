// The built-in font's data, written by tools/fontgen (mdfontgen); do not edit.
// The glyphs are DejaVu Sans Mono rendered at 8 x 16; its licence follows.
//
// Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
// Upstream-Name: DejaVu fonts
// Upstream-Author: Stepan Roh <src@users.sourceforge.net> (original author),
//                   see /usr/share/doc/fonts-dejavu-core/AUTHORS for full list
// Source: https://dejavu-fonts.github.io/
// 
// Files: *
// Copyright: Copyright (c) 2003 by Bitstream, Inc. All Rights Reserved. 
//  Bitstream Vera is a trademark of Bitstream, Inc.
//  DejaVu changes are in public domain.
// License: bitstream-vera
//  Permission is hereby granted, free of charge, to any person obtaining a copy
//  of the fonts accompanying this license ("Fonts") and associated
//  documentation files (the "Font Software"), to reproduce and distribute the
//  Font Software, including without limitation the rights to use, copy, merge,
//  publish, distribute, and/or sell copies of the Font Software, and to permit
//  persons to whom the Font Software is furnished to do so, subject to the
//  following conditions:
//  .
//  The above copyright and trademark notices and this permission notice shall
//  be included in all copies of one or more of the Font Software typefaces.
//  .
//  The Font Software may be modified, altered, or added to, and in particular
//  the designs of glyphs or characters in the Fonts may be modified and
//  additional glyphs or characters may be added to the Fonts, only if the fonts
//  are renamed to names not containing either the words "Bitstream" or the word
//  "Vera".
//  .
//  This License becomes null and void to the extent applicable to Fonts or Font
//  Software that has been modified and is distributed under the "Bitstream
//  Vera" names.
//  .
//  The Font Software may be sold as part of a larger software package but no
//  copy of one or more of the Font Software typefaces may be sold by itself.
//  .
//  THE FONT SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS
//  OR IMPLIED, INCLUDING BUT NOT LIMITED TO ANY WARRANTIES OF MERCHANTABILITY,
//  FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT OF COPYRIGHT, PATENT,
//  TRADEMARK, OR OTHER RIGHT. IN NO EVENT SHALL BITSTREAM OR THE GNOME
//  FOUNDATION BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, INCLUDING
//  ANY GENERAL, SPECIAL, INDIRECT, INCIDENTAL, OR CONSEQUENTIAL DAMAGES,
//  WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF
//  THE USE OR INABILITY TO USE THE FONT SOFTWARE OR FROM OTHER DEALINGS IN THE
//  FONT SOFTWARE.
//  .
//  Except as contained in this notice, the names of Gnome, the Gnome
//  Foundation, and Bitstream Inc., shall not be used in advertising or
//  otherwise to promote the sale, use or other dealings in this Font Software
//  without prior written authorization from the Gnome Foundation or Bitstream
//  Inc., respectively. For further information, contact: fonts at gnome dot
//  org.
// 
// Files: debian/*
// Copyright: (C) 2005-2006 Peter Cernak <pce@users.sourceforge.net> 
//            (C) 2006-2011 Davide Viti <zinosat@tiscali.it>
//            (C) 2011-2013 Christian Perrier <bubulle@debian.org>
//            (C) 2013 Fabian Greffrath <fabian+debian@greffrath.com>
// License: GPL-2+
//  This program is free software; you can redistribute it
//  and/or modify it under the terms of the GNU General Public
//  License as published by the Free Software Foundation; either
//  version 2 of the License, or (at your option) any later
//  version.
//  .
//  This program is distributed in the hope that it will be
//  useful, but WITHOUT ANY WARRANTY; without even the implied
//  warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR
//  PURPOSE.  See the GNU General Public License for more
//  details.
//  .
//  You should have received a copy of the GNU General Public
//  License along with this package; if not, write to the Free
//  Software Foundation, Inc., 51 Franklin St, Fifth Floor,
//  Boston, MA  02110-1301 USA
//  .
//  On Debian systems, the full text of the GNU General Public
//  License version 2 can be found in the file
//  /usr/share/common-licenses/GPL-2'.
#include "MdFont.h"

namespace MdLib {

const char BuiltinFontBitmapText[] =
    "ygMAAAPhAAAMoDAAAFQk0+EAAFDD4AAAAoAAAAgAUADAEFAAIBBREYBRkfBQAAAgUxCgD///8ABWVAAEAFIiAIMAVZDxAFEk"
    "YIBSkPCAAMEGAAAHw6IDwOOhgkZgh+EBAQAABmZiBCEEYYJCQYQAUJD0JCIAIQQjxaGBQgBSEPPBBCJFoYJBgQEBBGBQAPQA"
    "URDwQQEBA5AGZmMkIQQmaBJCICYBAMAAB8Pjw8fkJCgWZCBRFfAAUyzggFqQ8ABZEPHBBwAAUlAQAcAAAFSSwiBQDwBTkAAg"
    "UpDzp8HD48EDpCfAhCDklCPABGZiJmYhBmQhAIRBBJQmYAQkJAQkAQQkIQCEgQSUJCAD5CQEJ+BQkPcAUJDwJCQEJCBQkPUA"
    "UJDyJmImZmEGZiBQkvYmYAHAUAX3w+XHA4RBB/XDwAAEAAAgAQAEAAAEAFAN4IBVkPEAVZDwURLwwAQBAIQAU1Af4FKQD/BU"
    "IwCgUJCgYFKQ4cBDgAAEAeQD4QPghmQRB/EAQIAABAI0FDEEEUZiIQYBAIBQNBQQEFAA82EDAFCQ9+QUIDEEEUWhQQEBAYCA"
    "AAQ0F+PhBBIloIEAgQEAgAAEFBQWAFAA8cKAQQEAjGBQAPQBBBIoEUKAYQIAhEAEMiQ2EQQWOBIkQDECAIKAB+HH4+/kFBgW"
    "OCfxBACAVK8AEQBVKyAQAcADgABW0BAB4FWQ8wBVkPIEF+Hnx/QB5BfDhCf0FDHEdjQSFCQEAhQRBEREBBQyJJPkFAQUBAQU"
    "EQBERAQUVBSSIFKQ9IQEkFAA9+QEF/f0N/EARwQFVJQUcUBQkfQEEQBFBAVVFBIQUxD0gFAA8zFAUhXwREQGNhIh4IBQB/fx"
    "5BfBxCQGNhHAAFtQIAIAVZDwUKbAEcPn8+AjweID48GBgFABMiCCBDAkMjEGFCGBgBAEAQQQgYAX8BQRhBAQAADn84AEEIDA"
    "NCAUEIYz0AAHAABxBJCAIcIgNjBD5jBREPQQgBAxJ8XgRBQRgYDn84CEEIAQEaQEACBQAPAQBABCIIQ0EKQCECQWIFCYNEHD"
    "g+PgZ+Hn8+PAUJDwV+AeEBBfEABSJGAiAAAEAFIQ8EMAUKAAEgABAASD4GPQAIEAAAGAAYBQkPSQliBQAPEBgAGBAAAAAoCQ"
    "lFABAIBQovARAAEAD+DmZNABAICBAAOAAYABAAJDgcSQAQCGv+BQlaECgkSGIwEBAIHBAFGQ9/SZAgEBAIBQrlDQQAECgWPg"
    "UJD0kFIQ8SCGAcEAgQBQmlAgAAABIFCaMFUvsEAAwwBenmBY0PAA"
    ;

const std::uint8_t BuiltinFontSkeleton[] = {
    0x46, 0x4E, 0x54, 0x46, 0x01, 0x00, 0x00, 0x00, 0x45, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x84, 0x01, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x00, 0x02, 0x2D, 0xFF, 0x33,
    0xFF, 0x20, 0x00, 0xB4, 0x30, 0xB7, 0x30, 0xC3, 0x30, 0xAF, 0x30, 0x00,
    0x02, 0x80, 0x07, 0x10, 0x00, 0x12, 0x02, 0x09, 0x07, 0x28, 0x00, 0x01,
    0x00, 0xFF, 0xFF, 0x0F, 0x00, 0x02, 0x75, 0x03, 0x00,
};
const int BuiltinFontSkeletonSize = 69;

}  // namespace MdLib
