#!/usr/bin/env bash
# @quorv-recipe
# id: disk-usage
# name: Disk usage
# description: Disk usage (sample)
# danger: benign
# param: TARGET | Folder to measure | /var/log
# @end
df -h
du -sh "$TARGET"
