package ipallwick;

/** The node actions a view offers, as node permission bits. */
public final class INodeActionConsts
{
   public static final int NODE_NEW = 1;
   public static final int NODE_ATTACH = 2;
   public static final int NODE_DELETE = 4;
   public static final int NODE_DETACH = 8;

   private INodeActionConsts()
   {
   }
}
