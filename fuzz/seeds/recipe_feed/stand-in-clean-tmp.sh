#!/usr/bin/env bash
# @quorv-recipe
# id: clean-tmp
# name: Clean a folder
# description: Clean a folder (sample)
# danger: destructive
# param: DIR | Folder to empty
# @end
rm -rf "$DIR"/*
