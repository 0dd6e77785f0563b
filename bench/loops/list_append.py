"""n appends to a list; prints its length.  python3 list_append.py N"""
import sys


def main(n):
    items = []
    for i in range(1, n + 1):
        items.append(i)
    return len(items)


print(main(int(sys.argv[1])))
