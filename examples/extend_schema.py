#!/usr/bin/env python3
"""Extends the schema with a field type and an optional field of the User layout, then uses it.

    extend_schema.py 'KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat' B-1001

Defines the field type "Badge Number" (a single-valued case-ignore string) in the user's
tree when the tree lacks it, adds it to the User layout as an optional field when the
layout lacks it, and sets the user's badge number. Running it again only sets the number.
"""

import argparse
import sys

import riviz

FIELD = "Badge Number"


def has_field_type(field_types, name):
    try:
        field_types.Item(name)
        return True
    except riviz.DispatchError as e:
        if e.code == 603:  # Directory field not found
            return False
        raise


def define_field_type(ctl):
    field_types = ctl.FieldTypes
    if not has_field_type(field_types, FIELD):
        field_type = riviz.Dispatch("RiVizLib.KrFieldType")
        field_type.Name = FIELD
        field_type.Syntax = riviz.constants.SYN_CI_STRING
        field_type.SingleValued = True
        field_types.Add(field_type)
    defined = ctl.FieldTypes.Item(FIELD)
    kind = "single-valued" if defined.SingleValued else "multi-valued"
    print(f"field type {defined.Name}: {defined.SyntaxName}, {kind}")


def add_optional_field(ctl, layout_name):
    fields = ctl.Layouts.Item(layout_name).Fields
    if not any(f.Name.lower() == FIELD.lower() for f in fields):
        field = riviz.Dispatch("RiVizLib.KrField")
        field.Name = FIELD
        field.Optional = True
        fields.Add(field)
    for f in ctl.Layouts.Item(layout_name).Fields:
        if f.Name.lower() == FIELD.lower():
            print(f"layout {layout_name}: {'optional' if f.Optional else 'mandatory'} field {f.Name}")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Add a badge number field and set it.")
    parser.add_argument("user", help="full name of a User entry")
    parser.add_argument("badge", help="the badge number to give the user")
    args = parser.parse_args(argv)

    ctl = riviz.Dispatch("RiVizLib.RiVizCtrl.1")
    try:
        ctl.FullName = ctl.TreeFromFullName(args.user)
        define_field_type(ctl)
        add_optional_field(ctl, "User")
        ctl.FullName = args.user
        user = ctl.Entry
        user.SetFieldValue(FIELD, args.badge)
        user.Update()
        print(f"{user.FullName}: {FIELD} = {user.GetFieldValue(FIELD)}")
    except riviz.DispatchError as e:
        print(f"extend_schema.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
